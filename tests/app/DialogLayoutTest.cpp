// Dialog units and the layout they give: every control of both dialogs holds its whole text
// in the dialog font, at the place its template gives it.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "app/AboutDlg.h"
#include "app/DialogUnits.h"
#include "app/KeloDlg.h"
#include "app/Resource.h"
#include "tests/app/AppTestSupport.h"

namespace kelo {
namespace {

using test::ConfigText;
using test::FakeClock;
using test::MessageRecorder;
using test::TempConfig;

// Tests the arithmetic from dialog units to pixels first, then the two dialogs laid out with it.
// The early tests use fixed numbers or a font measured on the spot, so a failure there explains
// failures further down. The layout tests build a real window from a config file that the fixture
// has already written, and look up its controls by id, object name or text. Each control then goes
// through Shortfall, which asks the style how much room a text gets, while positions are compared
// with template rectangles scaled by the units of the dialog's font.
TEST(MulDivTest, RoundsToTheNearestAndHalvesAwayFromZero) {
  const struct {
    int a, b, c, expected;
  } cases[] = {
      {14, 14, 8, 25},    // 24.5
      {18, 14, 8, 32},    // 31.5
      {7, 14, 8, 12},     // 12.25
      {307, 7, 4, 537},   // 537.25
      {385, 7, 4, 674},   // 673.75
      {-6, 7, 4, -11},    // -10.5
      {-3, 7, 4, -5},     // -5.25
      {6, 7, -4, -11},    // -10.5
      {-6, -7, 4, 11},    // 10.5
      {0, 7, 4, 0},
      {INT_MAX, 2, 2, INT_MAX},  // the product needs more than 32 bits
      {INT_MAX, 2, 1, -1},       // the result does not fit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}

TEST(DialogBaseUnitsTest, AverageLetterAdvanceAndFontHeight) {
  // In a monospaced font every letter has the same advance, so the average is that advance.
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  // The hint steers font matching when the named family is not installed; the assertion in the
  // loop stops the test if the font found is still not monospaced.
  mono.setStyleHint(QFont::Monospace);
  for (const int pixels : {10, 13, 20}) {
    mono.setPixelSize(pixels);
    const QFontMetrics metrics(mono);
    ASSERT_EQ(metrics.horizontalAdvance(QChar('i')), metrics.horizontalAdvance(QChar('W'))) << "not monospaced";
    const DialogBaseUnits units = DialogBaseUnits::Of(metrics);
    EXPECT_EQ(units.x, metrics.horizontalAdvance(QChar('M'))) << pixels;
    EXPECT_EQ(units.y, metrics.height()) << pixels;
  }
}

TEST(DialogBaseUnitsTest, TemplateRectanglesScaleEachSideOnItsOwn) {
  const DialogBaseUnits units{7, 14};
  // Widths scale by 7/4 and heights by 14/8: 307 gives 537.25, so 537; 15 gives 26.25, so 26; 50
  // gives 87.5, so 88; 14 gives 24.5, so 25.
  EXPECT_EQ(units.ToPixels(307, 15, 50, 14), QRect(537, 26, 88, 25));
  EXPECT_EQ(units.ToPixels(0, 0, 467, 227), QRect(0, 0, 817, 397));
  const DialogBaseUnits wide{9, 20};
  EXPECT_EQ(wide.ToPixels(13, 16, 50, 14), QRect(29, 40, 113, 35));
}

TEST(DialogFontTest, ApplicationDefaultFontAtNinePoints) {
  const QFont font = DialogFont();
  // Compared with the application's font rather than a fixed family name, so the test holds
  // whichever fonts are installed.
  EXPECT_EQ(font.family(), QApplication::font().family());
  EXPECT_EQ(font.pointSize(), 9);
}

// --- Every control holds its text -----------------------------------------------------------

// How much the text lacks to fit the control's room for text, in pixels (0 when it fits):
// for a button, its rectangle less the style's margin, frame and default-button indicator;
// for a label, its contents rectangle less its margin; for a group box, the title's room that
// the style sets into the top edge, which must lie inside the box.
QSize Shortfall(const QWidget& control, const QString& text) {
  const QFontMetrics metrics = control.fontMetrics();
  QSize needed;
  QSize room;
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    // initFrom fills in only the general widget state, so what is specific to a button has to be
    // copied by hand before the style is asked for its metrics.
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const QStyle* style = button->style();
    int margins = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                  2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    // Room for the indicator counts for an auto-default button even while it is not the default,
    // because it becomes the default when it gets the focus.
    if (button->autoDefault()) margins += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, button);
    // With TextShowMnemonic the ampersand takes no width: "计时(&T)" is measured as "计时(T)".
    needed = metrics.size(Qt::TextShowMnemonic, text) + QSize(margins, margins);
    room = button->size();
  } else if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    needed = QSize(metrics.horizontalAdvance(text), metrics.height());
    const int m = label->margin();
    // contentsRect already leaves out the label's frame but not its margin, which is taken off
    // each side here.
    room = label->contentsRect().marginsRemoved(QMargins(m, m, m, m)).size();
  } else if (const auto* group = qobject_cast<const QGroupBox*>(&control)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = text;
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The title's place depends on the style, the alignment and the text in the option, so the
    // rectangle belongs to the text passed in, not to the title the box has now.
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    needed = QSize(metrics.horizontalAdvance(text), metrics.height());
    // Only the part of the title inside the box counts as room, since a widget's painting is
    // clipped to its own rectangle.
    room = title.intersected(group->rect()).size();
  } else {
    // Both sizes keep their default of -1 x -1 here and their difference is 0 x 0, so this failure
    // is the only sign of an unsupported control.
    ADD_FAILURE() << "no rule for " << control.metaObject()->className();
  }
  // Each direction is cut off at zero on its own: 60 x 18 needed in a room of 50 x 25 gives 10 x
  // 0, so spare height never makes up for missing width.
  return (needed - room).expandedTo(QSize(0, 0));
}

// The text is kept apart from the control so that one control can be checked against several
// texts, including ones it does not show at the moment. The pointer does not own the control,
// which must outlive the table.
struct ControlText {
  std::string what;
  const QWidget* control;
  QString text;
};

void ExpectEveryTextFits(const std::vector<ControlText>& table) {
  for (const ControlText& row : table) {
    // A lookup that found nothing ends this helper at that row, since Shortfall needs a real
    // control; the rows after it are not checked.
    ASSERT_NE(row.control, nullptr) << row.what;
    const QSize lacking = Shortfall(*row.control, row.text);
    EXPECT_EQ(lacking, QSize(0, 0)) << row.what << ": \"" << row.text.toStdString() << "\" lacks "
                                    << lacking.width() << " x " << lacking.height() << " pixels in "
                                    << row.control->width() << " x " << row.control->height();
  }
}

// No control with a text lies over another one, so none hides a part of another's text.
void ExpectNoOverlaps(const std::vector<const QWidget*>& controls) {
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      // geometry() is relative to the parent, so the listed controls must share one. Rectangles
      // that merely touch do not intersect. Callers leave the group boxes out.
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " and " << controls[j]->objectName().toStdString();
    }
  }
}

class DialogLayoutTest : public ::testing::Test {
 protected:
  DialogLayoutTest() {
    config.Write(ConfigText(R"({ "name": "layout", "margin": {"x": 80, "y": 150}, "position": {"x": 30, "y": 80},
                                 "area": {"x": 9.0, "y": 3.0} })",
                            "", ""));
  }

  std::unique_ptr<CKeloDlg> OpenMainWindow() {
    auto dialog = std::make_unique<CKeloDlg>(core, config.Path(), recorder.Sink());
    dialog->show();
    // An ASSERT cannot be used in a function that returns a value, so a window that never gets
    // exposed is recorded and still handed back.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // Searches nested children too and needs an exact match; the null for no match is reported by
  // ExpectEveryTextFits.
  const QGroupBox* Group(const QWidget& dialog, const char* title) {
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
      if (group->title() == QString::fromUtf8(title)) return group;
    }
    return nullptr;
  }

  const QLabel* Label(const QWidget& dialog, const char* text) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->text() == QString::fromUtf8(text)) return label;
    }
    return nullptr;
  }

  // Declared before the core, which is built from it: members are initialized in the order of
  // declaration.
  FakeClock clock;
  SimulationCore core{clock};
  TempConfig config;
  MessageRecorder recorder;
};

TEST_F(DialogLayoutTest, EveryControlOfTheMainWindowHoldsItsWholeText) {
  const auto dialog = OpenMainWindow();
  const QWidget* timeLabel = dialog->GetDlgItem(IDC_TIME_LABEL);
  const QWidget* timer = dialog->GetDlgItem(IDC_TIMER);
  const auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };
  ExpectEveryTextFits({
      {"version", Label(*dialog, " V1.0.0.5"), text(" V1.0.0.5")},
      {"IDC_INIT", dialog->GetDlgItem(IDC_INIT), text("初始(&F)")},
      {"IDC_ADD", dialog->GetDlgItem(IDC_ADD), text("添加(&A)")},
      {"IDC_ALL_ON", dialog->GetDlgItem(IDC_ALL_ON), text("全开(&R)")},
      {"IDC_ALL_OFF", dialog->GetDlgItem(IDC_ALL_OFF), text("全关(&S)")},
      {"group of the baskets", Group(*dialog, "料筐"), text("料筐")},
      {"group of the lines", Group(*dialog, "输送线"), text("输送线")},
      {"time label before a run", timeLabel, text("00:00:00.000")},
      {"time label in a run", timeLabel, text("0:00:01.234")},
      {"time label after four days", timeLabel, text("99:59:59.999")},
      {"group of the stopwatch", Group(*dialog, "计时"), text("计时")},
      {"IDC_TIMER stopped", timer, text("计时(&T)")},
      {"IDC_TIMER running", timer, text("停计(&T)")},
  });
  ExpectNoOverlaps({Label(*dialog, " V1.0.0.5"), dialog->GetDlgItem(IDC_INIT), dialog->GetDlgItem(IDC_ADD),
                    dialog->GetDlgItem(IDC_ALL_ON), dialog->GetDlgItem(IDC_ALL_OFF), timeLabel, timer});
}

TEST_F(DialogLayoutTest, EveryControlOfTheAboutBoxHoldsItsWholeText) {
  CAboutDlg about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  const QWidget* ok = about.findChild<QPushButton*>("IDOK");
  const QLabel* text = Label(about, "Kelo，1.0 版");
  ExpectEveryTextFits({
      {"text", text, QString::fromUtf8("Kelo，1.0 版")},
      {"IDOK", ok, QString::fromUtf8("确定")},
  });
  ExpectNoOverlaps({about.findChild<QLabel*>("IDR_MAINFRAME"), text, ok});
  // Every control lies inside the box.
  for (const QWidget* control : about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Direct children have their geometry in the box's own coordinates, the same as rect(), so the
    // two can be compared without mapping.
    EXPECT_TRUE(about.rect().contains(control->geometry())) << control->objectName().toStdString();
  }
}

// The controls stand where their templates put them, in the units of the dialog's own font.
TEST_F(DialogLayoutTest, ControlsAtTheirTemplateRectanglesInTheDialogFontsUnits) {
  const auto dialog = OpenMainWindow();
  EXPECT_EQ(dialog->font(), DialogFont());
  // Measured from the font actually in use, so the expected pixels follow the machine's fonts
  // instead of being fixed numbers.
  const DialogBaseUnits units = DialogBaseUnits::Of(QFontMetrics(dialog->font()));
  const struct {
    int id;
    QRect box;  // dialog units
  } buttons[] = {
      {IDC_INIT, {190, 16, 50, 14}}, {IDC_ADD, {135, 16, 50, 14}},   {IDC_ALL_ON, {13, 16, 50, 14}},
      {IDC_ALL_OFF, {67, 16, 50, 14}}, {IDC_TIMER, {307, 15, 50, 14}},
  };
  for (const auto& b : buttons) {
    // With units of 7 x 14, IDC_INIT would stand at (333, 28) and be 88 x 25 pixels.
    EXPECT_EQ(dialog->GetDlgItem(b.id)->geometry(),
              units.ToPixels(b.box.x(), b.box.y(), b.box.width(), b.box.height()))
        << b.id;
  }
  // The time label keeps its template place; only its width may grow, up to the timer button.
  const QWidget* timeLabel = dialog->GetDlgItem(IDC_TIME_LABEL);
  const QRect labelBox = units.ToPixels(256, 18, 44, 8);
  EXPECT_EQ(timeLabel->pos(), labelBox.topLeft());
  EXPECT_EQ(timeLabel->height(), labelBox.height());
  EXPECT_GE(timeLabel->width(), labelBox.width());
  // right() is the last pixel column inside the label, so the label may touch the button but not
  // cover it. With units of 7 x 14 it starts at 448 and the button at 537, so its width may grow
  // from 77 to 89.
  EXPECT_LT(timeLabel->geometry().right(), dialog->GetDlgItem(IDC_TIMER)->x());

  CAboutDlg about;
  EXPECT_EQ(about.font(), DialogFont());
  // The main window's units serve here because both dialogs were just found to use DialogFont().
  // The box is never shown in this test, so its size and its button's place must already be set on
  // construction.
  EXPECT_EQ(about.size(), units.ToPixels(0, 0, 170, 62).size());
  EXPECT_EQ(about.findChild<QPushButton*>("IDOK")->geometry(), units.ToPixels(113, 41, 50, 14));
}

}  // namespace
}  // namespace kelo
