// Test entry point for the window's tests: one QApplication on Qt's offscreen platform, so the
// tests need no display and draw the same pixels everywhere.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
