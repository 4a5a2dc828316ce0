// Every message and question the program shows can be answered whatever window is open: each
// modal window in turn, with the error window, the application message window and the memory
// settings question raised over it and answered with a real click on the real button.
#include "state/SettingsBlock.h"
#include "ui/Application.h"

#include "support/SeedSettings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

class ModalWindowsViewTest : public QObject {
    Q_OBJECT

private:
    fs::path dir_;
    std::unique_ptr<flc::ui::Application> app_;

    flc::app::AppContext& ctx() { return app_->context(); }

    void startProgram() {
        dir_ = fs::temp_directory_path() /
               ("flc-modal-windows-view-test-" + std::to_string(::getpid()));
        SettingsBlock seed = flc::test::seedEthernetSettings(dir_);
        QVERIFY(seed.save() == SettingsBlock::SaveResult::Saved);
        app_ = std::make_unique<flc::ui::Application>(dir_);
        app_->setLaserPort(1); // nothing listens: the windows are worked without a laser
        app_->start();
        QVERIFY(QTest::qWaitFor(
            [this] { return ctx().engineState() == flc::app::AppContext::EngineState::Running; }));
    }

    /// The windows the program shows modally, by their own modality.
    std::vector<flc::state::WindowState*> modalWindows() {
        std::vector<flc::state::WindowState*> found;
        for (auto& state : ctx().windows.all()) {
            if (auto* v = app_->view(state.name);
                v != nullptr && v->windowModality() != Qt::NonModal) {
                found.push_back(&state);
            }
        }
        return found;
    }

    /// A click as the window system delivers it, at the centre of the widget: through its
    /// window, where a modal window that blocks it takes the click away. (A click sent to the
    /// widget itself would pass any modal window.)
    static void userClick(QWidget* widget) {
        QWindow* window = widget->window()->windowHandle();
        QVERIFY(window != nullptr);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          widget->mapTo(widget->window(), widget->rect().center()));
    }

    /// A message window the program raises, and the button that answers it.
    struct Message {
        const char* window;
        const char* button;
        std::function<void()> raise;
    };

    std::vector<Message> messages() {
        return {
            {"Q7ErrorForm", "ErrorFormCloseButton",
             [this] { ctx().showErrorMessage("Cannot open port."); }},
            {"MessageBoxForm", "OkButton",
             [this] {
                 ctx().showApplicationMessage(
                     "Logging folder no longer exists. Logging is disabled.");
             }},
        };
    }

    /// Raises the message, clicks its button at the button's centre and says whether the
    /// window went away.
    bool answer(const Message& m) {
        m.raise();
        app_->renderAll();
        auto* view = app_->view(m.window);
        if (!view->isVisible() || !QTest::qWaitForWindowExposed(view)) {
            qWarning("%s was not shown", m.window);
            return false;
        }
        userClick(view->findChild<QPushButton*>(m.button));
        app_->renderAll();
        return !view->isVisible() && !view->state().visible;
    }

private slots:
    void cleanup() {
        app_.reset();
        fs::remove_all(dir_);
    }

    void everyMessageAndQuestionIsAnsweredOverEveryModalWindow() {
        startProgram();
        // The user's case: Find opened from the communications window, Ethernet.
        ctx().windows.comms.show();
        app_->renderAll();

        std::set<std::string> names;
        for (const auto* state : modalWindows()) {
            names.insert(state->name);
        }
        for (const char* expected : {"GridSelectForm", "MacAddressForm", "FlashBootForm",
                                     "LoggerForm", "AlphaNumericForm", "NumericKeypadForm"}) {
            QVERIFY2(names.count(expected) == 1, expected);
        }

        // Every window that cannot be answered, so that one run tells the whole story.
        std::vector<std::string> unanswered;
        for (auto* modal : modalWindows()) {
            const std::string where = " over " + modal->name;
            modal->show();
            app_->renderAll();
            auto* modalView = app_->view(modal->name);
            QVERIFY(QTest::qWaitForWindowExposed(modalView));
            QCOMPARE(QApplication::activeModalWidget(), modalView);

            for (const Message& m : messages()) {
                if (!answer(m)) {
                    unanswered.push_back(m.window + where);
                    app_->view(m.window)->state().hide();
                }
            }

            // The memory settings question waits in a loop of its own; while it is up, the
            // error window raised by the engine must still close, and the question must take
            // its answer.
            bool asked = false;
            QTimer::singleShot(0, this, [&] {
                auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (question == nullptr) {
                    return;
                }
                asked = true;
                if (!answer(messages().front())) {
                    unanswered.push_back("Q7ErrorForm over the question" + where);
                    ctx().windows.error.hide();
                }
                if (!QTest::qWaitForWindowExposed(question)) {
                    unanswered.push_back("question not shown" + where);
                }
                userClick(question->button(QMessageBox::No));
                if (question->isVisible()) {
                    unanswered.push_back("question" + where);
                    question->reject(); // ends its loop: the test goes on
                }
            });
            ctx().memorySettings.writeClicked();
            QVERIFY2(asked, ("no question" + where).c_str());

            modal->hide();
            app_->renderAll();
            QVERIFY(!modalView->isVisible());
        }
        std::string all;
        for (const std::string& u : unanswered) {
            all += "\n  " + u;
        }
        QVERIFY2(unanswered.empty(), ("cannot be answered:" + all).c_str());
    }
};

QTEST_MAIN(ModalWindowsViewTest)
#include "ModalWindowsViewTest.moc"
#include <unistd.h>
