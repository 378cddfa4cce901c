// main() of the tests that need the toolkit: one QApplication for the run.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests read the game's own texts and the pixels of its default
    // faces: whatever the desktop's language, they run in C.UTF-8 with no
    // LANGUAGE list, as the end-to-end tests do. (A Chinese desktop's
    // language would have fontconfig take a Chinese face for "Sans Serif".)
    qunsetenv("LANGUAGE");
    qputenv("LC_ALL", "C.UTF-8");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
