// The help memo shows each item of its state as one line: blocks of lines keep their shape.
#include "state/MessageTable.h"
#include "state/Windows.h"
#include "ui/SimpleViews.h"

#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <vector>

namespace msg = flc::state::msg;

class AlarmHelpViewTest : public QObject {
    Q_OBJECT

private slots:
    void eachItemIsOneLine() {
        flc::state::Windows windows;
        flc::state::WindowState& state = windows.alarmHelp;
        flc::ui::Q7AlarmHelpFormView view(state);
        auto* memo = view.findChild<QPlainTextEdit*>(QStringLiteral("HelpMemo"));
        QVERIFY(memo != nullptr);

        // Two help blocks as the alarm decoder builds them: lines, then a one-space line.
        const auto text = [](int index) {
            return std::string(flc::state::lookupMessage(index, flc::state::kEnglish));
        };
        state["HelpMemo"].items = {
            text(msg::HelpInternalTemperatureAlarm), text(msg::HelpCheckChiller),
            text(msg::HelpClearWhenCooled),          " ",
            text(msg::HelpPowerSupplyVoltageLow),    " "};
        view.render();

        const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(memo->blockCount(), 6);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].toStdString(), state["HelpMemo"].items[static_cast<std::size_t>(i)]);
        }

        // A rebuilt, shorter text replaces the old one entirely.
        state["HelpMemo"].items = {text(msg::HelpMemoryError)};
        view.render();
        QCOMPARE(memo->toPlainText().toStdString(), text(msg::HelpMemoryError));
    }
};

QTEST_MAIN(AlarmHelpViewTest)
#include "AlarmHelpViewTest.moc"
