// Application commands (the media and browser keys) that a form leaves unhandled go on to the
// program's main window, whose answer the sender receives; a form that handles one keeps it,
// and the main window does not send one to itself.
#include "ORB.UI.Forms.h"

#include "Application.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A form that records the application commands it receives and answers Answer itself (0:
// it leaves them to the form's own handling).
class TCommandForm : public TORBForm {
public:
    using TORBForm::TORBForm;

    std::vector<std::pair<WPARAM, LPARAM>> Received;
    LRESULT Answer = 0;

protected:
    void WndProc(TMessage &message) override {
        if (message.Msg == WM_APPCOMMAND) {
            Received.emplace_back(message.WParam, message.LParam);
            if (Answer != 0) {
                message.Result = Answer;
                return;
            }
        }
        TORBForm::WndProc(message);
    }
};

} // namespace

TEST(FormAppCommand, ACommandAFormLeavesGoesToTheMainWindowAndItsAnswerComesBack) {
    auto main = New<TCommandForm>(nullptr);
    auto other = New<TCommandForm>(nullptr);
    main->HandleNeeded();
    other->HandleNeeded();
    Application()->SetMainForm(main.get());
    struct TForget {
        ~TForget() { Application()->SetMainForm(nullptr); }
    } forget;
    const WPARAM source = reinterpret_cast<WPARAM>(other->Handle());
    const LPARAM command = MAKELPARAM(0, APPCOMMAND_MEDIA_PLAY_PAUSE | FAPPCOMMAND_KEY);
    using TReceived = std::vector<std::pair<WPARAM, LPARAM>>;

    main->Answer = 1;
    EXPECT_EQ(SendMessageW(other->Handle(), WM_APPCOMMAND, source, command), 1);
    EXPECT_EQ(other->Received, (TReceived{{source, command}}));
    EXPECT_EQ(main->Received, (TReceived{{source, command}})) << "the main window received it as it was sent";

    // A form that handles the command itself keeps it.
    main->Received.clear();
    other->Answer = 7;
    EXPECT_EQ(SendMessageW(other->Handle(), WM_APPCOMMAND, source, command), 7);
    EXPECT_TRUE(main->Received.empty());

    // Left unhandled by the main window itself, it stays unhandled there.
    main->Answer = 0;
    EXPECT_EQ(SendMessageW(main->Handle(), WM_APPCOMMAND, source, command), 0);
    EXPECT_EQ(main->Received, (TReceived{{source, command}}));
}
