/*
 * Turns a WriterKind into the short name used in logs and journal lines, with "?" for any value
 * outside the enum.
 */
#include "psx/present/owners/GuestWriter.h"

namespace psx::present {

const char* writerKindName(WriterKind kind) {
    switch (kind) {
        case WriterKind::guest:
            return "guest";
        case WriterKind::block_dma:
            return "block-dma";
        case WriterKind::mmio_gp0:
            return "mmio-gp0";
        case WriterKind::load_image:
            return "load-image";
    }
    return "?";
}

}  // namespace psx::present
