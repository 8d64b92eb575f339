#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "software_renderer.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Element.h"
#include "uidoc/ElementDocument.h"

// A test with the layer installed (DejaVu Sans as the only face, standing
// in for every family) and one context.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uidoc::Initialise());
        ASSERT_TRUE(uidoc::LoadFontFace(uidoc_fixtures::kFontPath));
        context = uidoc::CreateContext("test", {1280, 720});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { uidoc::Shutdown(); }

    uidoc::ElementDocument* load(const std::string& rml, const std::string& url = "memory.rml") {
        uidoc::ElementDocument* document = context->LoadDocumentFromMemory(rml, url);
        if (document != nullptr) {
            document->Show();
            context->Update();
        }
        return document;
    }

    // A document of the given body markup and style sheet.
    uidoc::ElementDocument* loadBody(const std::string& body, const std::string& sheet = "") {
        return load("<rml><head><style>" + sheet + "</style></head><body>" + body + "</body></rml>");
    }

    void clickOn(uidoc::Element* element) {
        context->Update();
        const uidoc::Rectanglef box = element->GetBorderBox();
        context->ProcessMouseMove(static_cast<int>(box.Left() + box.Width() / 2),
                                  static_cast<int>(box.Top() + box.Height() / 2), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    }

    uidoc::Context* context = nullptr;
};

// The same, drawing into a software renderer of its own.
class DrawnLayerTest : public LayerTest {
protected:
    DrawnLayerTest(int width, int height) : renderer(width, height) {}

    void SetUp() override {
        uidoc::SetRenderInterface(&renderer);
        LayerTest::SetUp();
    }
    void TearDown() override {
        LayerTest::TearDown();
        uidoc::SetRenderInterface(nullptr);
    }

    SoftwareRenderer renderer;
};
