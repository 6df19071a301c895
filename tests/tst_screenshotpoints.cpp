// The points script/screenshot clicks at land on the controls it means, in the window as built.
#include "ScrollBarParts.h"
#include "TestMain.h"
#include "controls/ColourButton.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/ScreenshotPoints.h"
#include "runtime/Canvas.h"

#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>

using namespace korvel;

// Checks the table of click points that layout::screenshotPoints() gives against a real window.
// initTestCase() builds and shows one FrmKorvel, which the tests share until cleanupTestCase()
// frees it. Each test asks the canvas which child lies under a point, then compares that child's
// name or text with the name the point carries, so a moved control fails under its own name.
class TestScreenshotPoints : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void coloursAreOnTheirButtons();
    void toolsAreOnTheirRoundButtons();
    void sliderTrackPagesUpAtTheWidthsItIsClickedAt_data();
    void sliderTrackPagesUpAtTheWidthsItIsClickedAt();

private:
    std::unique_ptr<FrmKorvel> m_window;
    static constexpr layout::ScreenshotPoints Points = layout::screenshotPoints();
};

void TestScreenshotPoints::initTestCase() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestScreenshotPoints::cleanupTestCase() {
    m_window.reset();
}

void TestScreenshotPoints::coloursAreOnTheirButtons() {
    for (const layout::NamedPoint& entry : Points.colours) {
        // childAt() gives null where no child lies, and the cast gives null for another kind of
        // control, so both end in the check below.
        auto* button = qobject_cast<ColourButton*>(m_window->canvas()->childAt(entry.point));
        QVERIFY2(button != nullptr, entry.name);
        QCOMPARE(button->accessibleName(), QString::fromLatin1(entry.name));
    }
}

void TestScreenshotPoints::toolsAreOnTheirRoundButtons() {
    for (const layout::NamedPoint& entry : Points.tools) {
        auto* option = qobject_cast<QRadioButton*>(m_window->canvas()->childAt(entry.point));
        QVERIFY2(option != nullptr, entry.name);
        QCOMPARE(option->text(), QString::fromLatin1(entry.name));
        QStyleOptionButton style;
        style.initFrom(option);
        // The text belongs to the button too, so the test asks the style for the round mark alone.
        // initFrom() has to fill in the option's rectangle first.
        const QRect indicator =
            option->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &style, option);
        QVERIFY2(indicator.contains(option->mapFrom(m_window->canvas(), entry.point)), entry.name);
    }
}

void TestScreenshotPoints::sliderTrackPagesUpAtTheWidthsItIsClickedAt_data() {
    QTest::addColumn<int>("width");
    // The screenshot clicks the track at the opening width and again at 4.
    QTest::newRow("1") << 1;
    QTest::newRow("4") << 4;
}

void TestScreenshotPoints::sliderTrackPagesUpAtTheWidthsItIsClickedAt() {
    QFETCH(int, width);
    auto* slider = qobject_cast<QScrollBar*>(m_window->canvas()->childAt(Points.sliderTrack));
    QVERIFY(slider != nullptr);
    QCOMPARE(slider->objectName(), QStringLiteral("HScroll1"));
    // The thumb moves with the value and the track beyond it shrinks, so the value is set before
    // the part is measured.
    slider->setValue(width);
    QVERIFY(scrollBarPart(slider, QStyle::SC_ScrollBarAddPage)
                .contains(slider->mapFrom(m_window->canvas(), Points.sliderTrack)));
}

KORVEL_TEST_MAIN(TestScreenshotPoints)

#include "tst_screenshotpoints.moc"
