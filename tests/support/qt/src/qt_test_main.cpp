// The main of the GUI unit and widget tests: one QApplication for every test of the program.
#include "qt_test_internal.h"

#include <gtest/gtest.h>

#include <QApplication>

// The offscreen platform plugin leaks a few bytes of its own at exit; this suppression, read
// by LeakSanitizer even when ASAN_OPTIONS is not set (as in test discovery), is the only one.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

class ModalWatchCleanup final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { kavri::testsupport::dropPendingModalWatches(); }
};

}  // namespace

int main(int argc, char** argv)
{
    // Without a display QApplication would abort: tests run offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The faces the front panel's font names get in the simulator, so texts measure alike.
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", KAVRI_FONTS_CONF);
    // As the front panel sets them: touch presses act as mouse clicks and the reverse.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, true);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, true);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModalWatchCleanup);
    return RUN_ALL_TESTS();
}
