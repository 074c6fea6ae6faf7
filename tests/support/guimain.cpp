// The main function of every test executable that needs widgets: the program's own
// application object (so errors escaping event handlers are caught and shown as in the
// program), the designed fonts, and no display.

#include "platform/application.h"
#include "platform/fonts.h"
#include "tests/support/recordingdialogs.h"

#include <gtest/gtest.h>

namespace {

// Outside a TestSession nothing should be shown; whatever is shown fails the running test.
class UnexpectedDialogs : public platform::DialogServices
{
public:
    void message(const QString& text) override { fail("message", text); }
    bool confirm(const QString& text) override
    {
        fail("confirmation", text);
        return false;
    }
    void error(const QString& text) override { fail("error", text); }
    void showModal(QWidget*) override { ADD_FAILURE() << "modal window shown without a session"; }
    void showModeless(QWidget*) override
    {
        ADD_FAILURE() << "modeless window shown without a session";
    }

    QString saveFileName(const QString& caption, const QString&, const QString&) override
    {
        fail("file dialog", caption);
        return {};
    }
    void printPreview(QPrinter&, const std::function<bool(QPrinter&)>&) override
    {
        ADD_FAILURE() << "print preview shown without a session";
    }

private:
    static void fail(const char* kind, const QString& text)
    {
        ADD_FAILURE() << kind << " shown outside a test session: " << text.toStdString();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    platform::Application application(argc, argv);
    UnexpectedDialogs dialogs;
    application.setDialogs(&dialogs);
    platform::installDesignedFonts();
    return RUN_ALL_TESTS();
}
