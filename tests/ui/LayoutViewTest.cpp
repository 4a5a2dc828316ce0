// Every window in English and in Chinese, drawn as a user meets it: a control the user works is
// not covered by a widget stacked above it, no widget lies outside its window or its group, and
// every caption fits the widget that shows it (the fonts' own metrics).
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "ui/Application.h"
#include "ui/SimpleViews.h"

#include "TcpServer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using flc::state::SettingsBlock;

namespace {

/// Controls a user clicks, types into, scrolls or selects from.
bool interactive(const QWidget* w) {
    // A group box counts as a control only when its title carries a check box. A plain group box
    // returns false here without reaching the tests below.
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->isCheckable();
    }
    // Each base class covers a family. QAbstractButton takes in push buttons, check boxes and
    // radio buttons; QAbstractItemView takes in list, table and tree views.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

/// Widgets the windows place other widgets in; the inside of a list, combo box or chart is
/// the toolkit's own business.
bool container(const QWidget* w) {
    // This compares the exact meta-object, not qobject_cast. Subclasses of QWidget or QFrame, such
    // as labels, item views and text edits, are therefore not walked into. Only plain QWidget and
    // QFrame instances and any group box are.
    const QMetaObject* m = w->metaObject();
    return m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(w) != nullptr;
}

/// A label that draws nothing: no text, picture, frame or background.
bool blank(const QWidget* w) {
    // Only a label can be blank. It needs no text, no pixmap, no frame, no filled background and
    // no child objects; a failure on any one of these makes it count as drawing something.
    const auto* l = qobject_cast<const QLabel*>(w);
    return l != nullptr && l->text().isEmpty() && l->pixmap().isNull() &&
           l->frameShape() == QFrame::NoFrame && !l->autoFillBackground() &&
           l->children().isEmpty();
}

// Names a widget in a fault line, e.g. "OkButton (QPushButton)", or "unnamed (QLabel)" when the
// object name is empty.
QString describe(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName().isEmpty() ? QStringLiteral("unnamed")
                                                                   : w->objectName(),
                                         QString::fromLatin1(w->metaObject()->className()));
}

// The caption a widget shows: a label's or button's text, a group box's title, or a combo box's
// current item. Any other widget yields an empty string, so caption() measures nothing for it.
QString textOf(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        return c->currentText();
    }
    return {};
}

// Depth-first walk in child order. A top-level window, or a widget hidden relative to `window`, is
// skipped together with everything under it. Only containers are descended into, so the children
// of a label or a list are never collected.
void collect(QWidget* parent, QWidget* window, std::vector<QWidget*>& out) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w->isWindow() || !w->isVisibleTo(window)) {
            continue;
        }
        out.push_back(w);
        if (container(w)) {
            collect(w, window, out);
        }
    }
}

// The widget's rectangle in the window's coordinates: its origin mapped up through every parent,
// with its own size.
QRect inWindow(const QWidget* w, const QWidget* window) {
    return {w->mapTo(window, QPoint(0, 0)), w->size()};
}

/// What is drawn over `w`: every visible widget stacked above it or above one of its parents
/// (a parent's later siblings cover its children too).
std::vector<QWidget*> above(QWidget* w, QWidget* window) {
    // Precondition: `w` lies under `window`; otherwise the walk runs past the top and
    // parentWidget() becomes null.
    std::vector<QWidget*> out;
    // One pass per level, from `w` up to the window's direct child. At each level, the siblings
    // listed after the current widget are the ones painted later.
    for (QWidget* level = w; level != window; level = level->parentWidget()) {
        bool later = false;
        // A parent's children list is its stacking order: raise() moves a widget to the end. So
        // later siblings paint over earlier ones and over all of their descendants.
        for (QObject* o : level->parentWidget()->children()) {
            if (o == level) {
                later = true;
                continue;
            }
            auto* s = qobject_cast<QWidget*>(o);
            // Siblings before `level` are skipped, and so are hidden ones and separate windows,
            // since they draw nothing into this window.
            if (later && s != nullptr && !s->isWindow() && s->isVisibleTo(window)) {
                out.push_back(s);
            }
        }
    }
    return out;
}

/// Where the caption is drawn inside `w`, in `w`'s coordinates, and the space it has; an
/// empty space when `w` shows no caption.
struct Caption {
    // The text's bounding rectangle as the widget's font lays it out.
    QRect drawn;
    // The area the widget gives its text. When this is empty, layoutFaults skips the fit check.
    QRect space;
};

// Each widget kind gets the text area from its own rule (label geometry, or the style's rectangles
// for buttons, group boxes and combo boxes), and the text size comes from the font metrics of the
// widget's font.
Caption caption(QWidget* w) {
    const QString text = textOf(w);
    // No text means both rectangles are empty. The fit check is then skipped, and a
    // non-interactive widget has nothing that can be covered.
    if (text.isEmpty()) {
        return {};
    }
    const QFontMetrics fm(w->font());
    QStyle* style = w->style();
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // Rich text is laid out as a document, not by these font metrics, so it is left
        // unmeasured.
        if (Qt::mightBeRichText(text) && l->textFormat() != Qt::PlainText) {
            return {};
        }
        // The margin insets all four sides of contentsRect, which already excludes the frame.
        const int m = l->margin();
        QRect space = l->contentsRect().adjusted(m, m, -m, -m);
        int indent = l->indent();
        // This is QLabel's own rule: a negative indent on a framed label means half the advance of
        // 'x'. For example, an advance of 7 px gives an indent of 3 px, because of integer
        // division.
        if (indent < 0 && l->frameWidth() > 0) {
            indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
        }
        // visualAlignment swaps left and right in a right-to-left layout, so the indent lands on
        // the side where the text starts.
        const Qt::Alignment align = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
        if (indent > 0) {
            if (align & Qt::AlignLeft) {
                space.setLeft(space.left() + indent);
            }
            if (align & Qt::AlignRight) {
                space.setRight(space.right() - indent);
            }
        }
        // With word wrap, the text breaks at the space's width and an overflow shows up as extra
        // height. Without it, a long line gives a rectangle wider than the space.
        const int flags = int(align) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = fm.boundingRect(space, flags, text);
        return {needed, space};
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        // Push buttons centre their text in the contents rectangle. Check boxes and radio buttons
        // use their own contents element, beside the indicator.
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b) != nullptr) {
            element = QStyle::SE_CheckBoxContents;
        } else if (qobject_cast<QRadioButton*>(b) != nullptr) {
            element = QStyle::SE_RadioButtonContents;
        }
        const QRect space = style->subElementRect(element, &opt, b);
        const Qt::Alignment align =
            element == QStyle::SE_PushButtonContents ? Qt::AlignCenter : Qt::AlignVCenter;
        // TextShowMnemonic drops the '&' shortcut markers from the measured width, as they are not
        // drawn as characters.
        return {fm.boundingRect(space, int(align) | Qt::TextShowMnemonic, b->text()), space};
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        // The option is filled the way the group box paints its title: frame and label
        // subcontrols, the box's title alignment, and a one-pixel line.
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.textAlignment = g->alignment();
        opt.lineWidth = 1;
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The title's needed rectangle starts where the style places the label and runs for the
        // title's advance. A title longer than the box therefore pokes past g->rect().
        const QRect needed(label.topLeft(), QSize(fm.horizontalAdvance(opt.text), label.height()));
        // The space is the whole box, so a title faults only when it runs past the box's own
        // edges.
        return {needed, g->rect()};
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.currentText = c->currentText();
        // The edit field is the combo box's text area, excluding the drop-down arrow.
        const QRect space =
            style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        // Only the current item is measured: its advance by one font line height, from the field's
        // top left corner.
        const QRect needed(space.topLeft(),
                           QSize(fm.horizontalAdvance(opt.currentText), fm.height()));
        return {needed, space};
    }
    return {};
}

/// Every fault of one window, one line each.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    std::vector<QWidget*> widgets;
    // The walk starts at the window itself, so every collected widget has a parent at or below it.
    collect(window, window, widgets);
    // A control inside a kind of widget the walk does not enter would go unchecked.
    if (const auto* view = qobject_cast<const flc::ui::WindowView*>(window)) {
        // Every named control that is visible but was never collected gets a fault, because none
        // of the checks below would reach it.
        for (const QString& name : view->controlNames()) {
            auto* w = window->findChild<QWidget*>(name);
            if (w != nullptr && !w->isWindow() && w->isVisibleTo(window) &&
                std::find(widgets.begin(), widgets.end(), w) == widgets.end()) {
                faults << describe(w) + QStringLiteral(" was not examined");
            }
        }
    }
    for (QWidget* w : widgets) {
        const QRect place = inWindow(w, window);
        // geometry() is in parent coordinates and must lie wholly inside the parent's own
        // rectangle. For example, a child at x = 90 and 20 px wide in a parent 100 px wide ends at
        // 109, which is reported.
        if (!QRect(QPoint(0, 0), w->parentWidget()->size()).contains(w->geometry())) {
            faults << QStringLiteral("%1 at %2,%3 %4x%5 lies outside %6")
                          .arg(describe(w))
                          .arg(w->x())
                          .arg(w->y())
                          .arg(w->width())
                          .arg(w->height())
                          .arg(w->parentWidget() == window ? QStringLiteral("its window")
                                                           : describe(w->parentWidget()));
        }
        const Caption c = caption(w);
        // An empty space means no caption was measured, so only a measured caption can fail to
        // fit.
        if (!c.space.isEmpty() && !c.space.contains(c.drawn)) {
            faults << QStringLiteral("%1: \"%2\" needs %3x%4 px, has %5x%6")
                          .arg(describe(w), textOf(w))
                          .arg(c.drawn.width())
                          .arg(c.drawn.height())
                          .arg(c.space.width())
                          .arg(c.space.height());
        }
        // A disabled control is treated like a read-out: only its caption must stay clear, not its
        // whole area.
        const bool works = interactive(w) && w->isEnabled();
        // An interactive control must be reachable wherever it is; a caption where it is drawn.
        const QRect covered = works ? place
                              : c.drawn.isEmpty()
                                  ? QRect()
                                  : c.drawn.intersected(w->rect()).translated(place.topLeft());
        // Nothing can be covered here. This is a read-out with no caption, or one whose drawn text
        // falls wholly outside its own rectangle.
        if (covered.isEmpty()) {
            continue;
        }
        // Each widget painted above is intersected with the area that must stay clear, both in
        // window coordinates, and the overlap's size is reported.
        for (QWidget* s : above(w, window)) {
            if (!works && blank(s)) {
                continue; // draws nothing over the caption, though it would catch a click
            }
            const QRect over = inWindow(s, window).intersected(covered);
            if (!over.isEmpty()) {
                faults << QStringLiteral("%1 is covered by %2 (%3x%4 px of it)")
                              .arg(works ? describe(w)
                                         : QStringLiteral("the caption \"%1\" of %2")
                                               .arg(textOf(w), describe(w)),
                                   describe(s))
                              .arg(over.width())
                              .arg(over.height());
            }
        }
    }
    return faults;
}

} // namespace

// The data slots run each test once per language row. cleanup() runs after every row and destroys
// the program before stopping the simulator.
class LayoutViewTest : public QObject {
    Q_OBJECT

private:
    // The process id keeps the settings folders of concurrent runs apart.
    fs::path dir_ =
        fs::temp_directory_path() / ("flc-layout-view-test-" + std::to_string(::getpid()));
    // Created only by withALaser; cleanup() checks it before stopping it.
    std::unique_ptr<q7sim::TcpServer> sim_;
    std::unique_ptr<flc::ui::Application> app_;

    // Writes a settings file into a freshly emptied folder before the Application reads it.
    // Returns false when the save fails or the engine is not running within 20 s.
    [[nodiscard]] bool startProgram(std::uint16_t port) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SettingsBlock seed;
        // The block is loaded from the emptied folder, given the two values below and saved, so
        // the program starts with them.
        seed.load(dir_);
        seed.setI32(SettingsBlock::PortType, 1);
        seed.setU32(SettingsBlock::LaserIpAddress, 0x0100007F);
        if (seed.save() != SettingsBlock::SaveResult::Saved) {
            return false;
        }
        app_ = std::make_unique<flc::ui::Application>(dir_);
        // The laser port is set before start().
        app_->setLaserPort(port);
        app_->start();
        // qWaitFor keeps the event loop running until the engine reports Running or 20000 ms pass.
        return QTest::qWaitFor(
            [this] {
                return app_->context().engineState() == flc::app::AppContext::EngineState::Running;
            },
            20000);
    }

    /// Shows one window as the user opens it, and lists its faults.
    QStringList faultsOf(flc::state::WindowState& state) {
        // A null view means the state has no window; shell form views are skipped as well.
        flc::ui::WindowView* view = app_->view(state.name);
        if (view == nullptr || qobject_cast<flc::ui::ShellFormView*>(view) != nullptr) {
            return {}; // the hidden engine and help windows: never on screen
        }
        state.show();
        // Twice: a window lays itself out again when it is shown.
        app_->renderAll();
        // Delivers the events the show posted between the two renders, so the second render works
        // with the final geometry.
        QCoreApplication::processEvents();
        app_->renderAll();
        QStringList faults;
        // Each fault is prefixed with the window's name, so one report can list many windows.
        for (const QString& fault : layoutFaults(view)) {
            faults << QString::fromStdString(state.name) + QStringLiteral(": ") + fault;
        }
        // Hidden again and rendered, so the next window is checked with only its own changes.
        state.hide();
        app_->renderAll();
        return faults;
    }

    QStringList faultsOfEveryWindow() {
        QStringList faults;
        // Covers every window state, including the ones faultsOf returns nothing for.
        for (auto& state : app_->context().windows.all()) {
            faults << faultsOf(state);
        }
        return faults;
    }

    /// Read-outs at their widest: packet counters that ran for weeks.
    void widestReadouts(int language) {
        auto& comms = app_->context().windows.comms;
        for (const auto& [name, kind] :
             {std::pair{"NoPacketsLabel", 4}, std::pair{"NoFailedPacketsLabel", 5}}) {
            // INT_MAX gives the longest count the formatter can produce in the chosen language, so
            // these captions are measured at their widest.
            comms[name].text = flc::state::formatUiMessage(kind, INT_MAX, language);
            comms[name].visible = true;
        }
    }

    // Shared data column for both tests: 0 is English, 1 is Chinese.
    static void languages() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 0;
        QTest::newRow("Chinese") << 1;
    }

    // Each fault gets its own warning line, because the QVERIFY2 message carries only their count.
    static void report(const QStringList& faults) {
        for (const QString& f : faults) {
            qWarning("%s", qPrintable(f));
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 layout faults (listed above)").arg(faults.size())));
    }

private slots:
    void cleanup() {
        app_.reset();
        if (sim_) {
            sim_->stop();
            sim_.reset();
        }
        fs::remove_all(dir_);
    }

    /// Without a laser: the windows as the program starts, and the states a user puts the
    /// windows without a laser in.
    void withoutALaser_data() { languages(); }
    void withoutALaser() {
        QFETCH(int, language);
        QVERIFY(startProgram(1)); // nobody listens there
        auto& ctx = app_->context();
        // The language is switched before widestReadouts, so the counters are formatted in it.
        ctx.languageClicked(language);
        widestReadouts(language);
        QStringList faults = faultsOfEveryWindow();

        // Re-checks one window after a state change and prefixes its faults with the scene's name.
        const auto scene = [&](const char* what, const char* window) {
            for (const QString& f : faultsOf(*ctx.windows.byName(window))) {
                faults << QString::fromLatin1(what) + QStringLiteral(", ") + f;
            }
        };
        ctx.discovery.debugClicked();
        scene("debug lines", "GridSelectForm");
        QWidget* find = app_->view("GridSelectForm");
        // Proves the debug memo really is shown, so the "debug lines" scene did measure it.
        QVERIFY2(find->findChild<QWidget*>("DebugMemo")->isVisibleTo(find),
                 "the debug lines show in the tall window");
        ctx.logger.folderButtonClicked();
        scene("choosing a folder", "LoggerForm");
        // One scene per port type, named after its radio item; the bound is the radio group's item
        // count.
        for (int type = 0;
             type < static_cast<int>(ctx.windows.comms["PortTypeRadioGroup"].items.size());
             ++type) {
            ctx.comms.portTypeClicked(type, app_->now());
            scene(ctx.windows.comms["PortTypeRadioGroup"].items[type].c_str(), "Q7CommsForm");
        }
        // Faults from every window and scene are reported together at the end, so one run lists
        // them all.
        report(faults);
    }

    /// A laser at the Manufacturer level: every reading filled, every service control shown.
    void withALaser_data() { languages(); }
    void withALaser() {
        QFETCH(int, language);
        q7sim::ServerOptions options;
        options.laserPort = 0;
        options.controlPortEnabled = false;
        sim_ = std::make_unique<q7sim::TcpServer>(options);
        // The program connects to the port the server reports after start(), not to the 0 set
        // above.
        QVERIFY(sim_->start().ok);
        QVERIFY(startProgram(sim_->laserPort()));
        auto& ctx = app_->context();
        // A nonzero firmware version shows the version reply has been decoded.
        QVERIFY(QTest::qWaitFor([&] { return ctx.laser.version.firmwareVersion != 0; }, 20000));
        // rfind with position 0 is a prefix test: the simulator's reply must begin with "ok".
        QVERIFY(sim_->control("access 3").get().rfind("ok", 0) == 0);
        QVERIFY(QTest::qWaitFor([&] { return ctx.accessLevel == 3; }, 20000));
        // Waits until the total times panel holds a ':', i.e. a formatted time, so the readings
        // are filled before measuring.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return ctx.windows.systemInfo["GetTimesTotalPanel"].text.find(':') !=
                       std::string::npos;
            },
            20000));
        ctx.languageClicked(language);
        widestReadouts(language);
        report(faultsOfEveryWindow());
    }
};

QTEST_MAIN(LayoutViewTest)
#include "LayoutViewTest.moc"
#include <unistd.h>
