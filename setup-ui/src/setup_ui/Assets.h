#pragma once

#include <string_view>

// The setup screen's document and style sheet, compiled in from
// setup-ui/assets so that no file needs to be found at run time. The view
// serves them under the names "setup.rml" and "setup.rcss".
namespace setup_ui::assets {

extern const std::string_view kDocumentRml;
extern const std::string_view kDocumentRcss;

}  // namespace setup_ui::assets
