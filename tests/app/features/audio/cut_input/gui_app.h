#pragma once
// Key labels and the key filter need the GUI application (offscreen in tests).

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace lintra::test {

class GuiApp : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "cut_input_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};

inline ::testing::Environment* const guiAppEnvironment = ::testing::AddGlobalTestEnvironment(new GuiApp);

}  // namespace lintra::test
