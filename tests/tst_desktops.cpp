// How the window reads on the desktops people run: their dark colour schemes as Qt's platform
// themes deliver them (KDE's kdeglobals, GTK's Adwaita dark) or as a palette set by hand, at
// fractional scales, with large fonts and in every style Qt ships. tests/desktops.cmake runs it
// under each, through the runner's variables. The checks are on the window's pixels: the menu
// title stands out from its bar, every caption and label from the white around it, each frame's
// outline, the white colour button's edge and each option's indicator are whole, the scroll bar's
// parts are seen. The frames are the program's own: the same pixels in every style.
#include "DarkPalette.h"
#include "ScrollBarParts.h"
#include "controls/ColourButton.h"
#include "controls/Frame.h"
#include "controls/OptionButton.h"
#include "controls/Swatch.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

using namespace korvel;

namespace {

// Breeze Dark, as Plasma writes it, with a 14 pt desktop font.
constexpr const char* BreezeDark = R"([ColorEffects:Disabled]
Color=56,56,56
ColorAmount=0
ColorEffect=0
ContrastAmount=0.65
ContrastEffect=1
IntensityAmount=0.1
IntensityEffect=2

[Colors:Button]
BackgroundAlternate=30,87,116
BackgroundNormal=41,44,48
DecorationFocus=61,174,233
DecorationHover=61,174,233
ForegroundActive=61,174,233
ForegroundInactive=161,169,177
ForegroundLink=29,153,243
ForegroundNegative=218,68,83
ForegroundNeutral=246,116,0
ForegroundNormal=252,252,252
ForegroundPositive=39,174,96
ForegroundVisited=155,89,182

[Colors:Selection]
BackgroundAlternate=30,87,116
BackgroundNormal=61,174,233
DecorationFocus=61,174,233
DecorationHover=61,174,233
ForegroundActive=252,252,252
ForegroundInactive=161,169,177
ForegroundLink=253,188,75
ForegroundNegative=176,55,69
ForegroundNeutral=198,92,0
ForegroundNormal=252,252,252
ForegroundPositive=23,104,57
ForegroundVisited=155,89,182

[Colors:Tooltip]
BackgroundAlternate=32,35,38
BackgroundNormal=41,44,48
ForegroundNormal=252,252,252

[Colors:View]
BackgroundAlternate=29,31,34
BackgroundNormal=20,22,24
DecorationFocus=61,174,233
DecorationHover=61,174,233
ForegroundActive=61,174,233
ForegroundInactive=161,169,177
ForegroundLink=29,153,243
ForegroundNegative=218,68,83
ForegroundNeutral=246,116,0
ForegroundNormal=252,252,252
ForegroundPositive=39,174,96
ForegroundVisited=155,89,182

[Colors:Window]
BackgroundAlternate=41,44,48
BackgroundNormal=32,35,38
DecorationFocus=61,174,233
DecorationHover=61,174,233
ForegroundActive=61,174,233
ForegroundInactive=161,169,177
ForegroundLink=29,153,243
ForegroundNegative=218,68,83
ForegroundNeutral=246,116,0
ForegroundNormal=252,252,252
ForegroundPositive=39,174,96
ForegroundVisited=155,89,182

[General]
ColorScheme=BreezeDark
font=DejaVu Sans,14,-1,5,50,0,0,0,0,0

[KDE]
widgetStyle=Breeze
)";

bool kdeDesktop() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE");
}

bool gtkDarkDesktop() {
    return qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("gtk3") &&
           qEnvironmentVariable("GTK_THEME").endsWith(QLatin1String(":dark"));
}

enum class Side { Top, Bottom, Left, Right };

// The band one logical pixel wide just inside a side of a rectangle.
QRectF edge(const QRectF& box, Side side) {
    switch (side) {
    case Side::Top:
        return {box.left(), box.top(), box.width(), 1.0};
    case Side::Bottom:
        return {box.left(), box.bottom() - 1.0, box.width(), 1.0};
    case Side::Left:
        return {box.left(), box.top(), 1.0, box.height()};
    case Side::Right:
        break;
    }
    return {box.right() - 1.0, box.top(), 1.0, box.height()};
}

// The window's pixels at the screen's resolution, and where a widget's parts lie in them.
class Shot {
public:
    explicit Shot(QWidget* window)
        : m_window(window), m_image(window->grab().toImage().convertToFormat(QImage::Format_RGB32)),
          m_ratio(m_image.devicePixelRatio()) {}

    [[nodiscard]] qreal ratio() const { return m_ratio; }

    // The device pixels whose centres lie inside a rectangle of the widget's.
    [[nodiscard]] QRect pixels(const QWidget* widget, const QRectF& local) const {
        const QPointF origin = QPointF{widget->mapTo(m_window, QPoint{0, 0})} + local.topLeft();
        const int left = static_cast<int>(std::ceil(origin.x() * m_ratio - 0.5));
        const int top = static_cast<int>(std::ceil(origin.y() * m_ratio - 0.5));
        const int right = static_cast<int>(std::ceil((origin.x() + local.width()) * m_ratio - 0.5));
        const int bottom =
            static_cast<int>(std::ceil((origin.y() + local.height()) * m_ratio - 0.5));
        return QRect{QPoint{left, top}, QPoint{right - 1, bottom - 1}}.intersected(m_image.rect());
    }

    [[nodiscard]] int grey(int x, int y) const { return qGray(m_image.pixel(x, y)); }

    [[nodiscard]] int darkest(const QRect& area) const {
        int least = 255;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                least = std::min(least, grey(x, y));
            }
        }
        return least;
    }

    // The bounds of the pixels darker than a level.
    [[nodiscard]] QRect ink(const QRect& area, int below) const {
        QRect bounds;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (grey(x, y) < below) {
                    bounds |= QRect{x, y, 1, 1};
                }
            }
        }
        return bounds;
    }

    // Whether a one-pixel outline just inside a rectangle of the widget's shows all round,
    // wherever the device grid falls: every device pixel along each side has a dark one across
    // it, outside the gap. Says where it does not.
    [[nodiscard]] bool outlineShows(const QWidget* widget, const QRectF& box,
                                    const QRect& gap = {}) const {
        constexpr qreal Corner = 2.0; // the corners may be rounded off
        const QRectF inner = box.adjusted(Corner, Corner, -Corner, -Corner);
        bool whole = true;
        for (const Side side : {Side::Top, Side::Bottom, Side::Left, Side::Right}) {
            const bool horizontal = side == Side::Top || side == Side::Bottom;
            QRectF band = edge(box, side);
            band = horizontal ? QRectF{inner.left(), band.top(), inner.width(), 1.0}
                              : QRectF{band.left(), inner.top(), 1.0, inner.height()};
            const QRect area = pixels(widget, band);
            int missing = 0;
            for (int i = 0; i < (horizontal ? area.width() : area.height()); ++i) {
                const QRect across = horizontal
                                         ? QRect{area.left() + i, area.top(), 1, area.height()}
                                         : QRect{area.left(), area.top() + i, area.width(), 1};
                if (!across.intersects(gap) && darkest(across) > 220) {
                    ++missing;
                }
            }
            if (missing > 0) {
                qWarning("%d device pixels missing along side %d of %s's outline", missing,
                         static_cast<int>(side), qPrintable(widget->objectName()));
                whole = false;
            }
        }
        return whole;
    }

private:
    QWidget* m_window;
    QImage m_image;
    qreal m_ratio;
};

// Where two images of one size first differ, or nothing where they are the same.
QString firstDifference(const QImage& one, const QImage& other) {
    if (one.size() != other.size()) {
        return QStringLiteral("%1x%2 against %3x%4 pixels")
            .arg(one.width())
            .arg(one.height())
            .arg(other.width())
            .arg(other.height());
    }
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (one.pixel(x, y) != other.pixel(x, y)) {
                return QStringLiteral("device pixel %1,%2 is %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor{one.pixel(x, y)}.name(), QColor{other.pixel(x, y)}.name());
            }
        }
    }
    return {};
}

// Text reads on white when some of its pixels are this dark.
constexpr int Legible = 96;

// A window drawn as it would show, without showing it: the File menu or a message box. Says how
// its background and the lightest pixels of its text read, so that a dark scheme can be told from
// a light one. The text is the part named, or the whole window.
struct Scheme {
    int background; // the grey most of its pixels have
    int lightest;
};

Scheme schemeOf(QWidget* window, const char* textPart = nullptr) {
    window->ensurePolished();
    window->adjustSize();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect text = image.rect();
    if (textPart != nullptr) {
        const auto* part = window->findChild<QWidget*>(QString::fromLatin1(textPart));
        if (part == nullptr) {
            qFatal("no %s in the window", textPart);
        }
        const qreal ratio = image.devicePixelRatio();
        text = QRect{(QPointF{part->mapTo(window, QPoint{0, 0})} * ratio).toPoint(),
                     (QSizeF{part->size()} * ratio).toSize()}
                   .intersected(image.rect());
    }
    std::array<int, 256> counts{};
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            ++counts.at(static_cast<std::size_t>(grey));
            if (text.contains(x, y)) {
                lightest = std::max(lightest, grey);
            }
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    return {static_cast<int>(most - counts.begin()), lightest};
}

} // namespace

class TestDesktops : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void desktopSchemeReachesTheMenuBar();
    void panelsReadOnWhite();
    void panelsReadUnderADarkPalette_data();
    void panelsReadUnderADarkPalette();
    void panelsReadInEveryStyle_data();
    void panelsReadInEveryStyle();
    void captionsFitUnderALargeFont_data();
    void captionsFitUnderALargeFont();
    void framesAreTheSameInEveryStyle_data();
    void framesAreTheSameInEveryStyle();

private:
    void openWindow();
    void checkPanels();
    void checkCaptionsFit();
    template <class T> T* child(const char* name) const {
        auto* found = m_window->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control named %s", name);
        }
        return found;
    }

    std::unique_ptr<FrmKorvel> m_window;
    QString m_style;
    QFont m_font;
};

void TestDesktops::init() {
    m_style = QApplication::style()->name();
    m_font = QApplication::font();
    openWindow();
}

void TestDesktops::cleanup() {
    m_window.reset();
    // Some tests change the scheme, the style or the font; the next starts from the desktop's.
    QApplication::setPalette(QPalette{});
    QApplication::setFont(m_font);
    if (QApplication::style()->name() != m_style) {
        QApplication::setStyle(m_style);
    }
}

void TestDesktops::openWindow() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDesktops::desktopSchemeReachesTheMenuBar() {
    if (!kdeDesktop() && !gtkDarkDesktop()) {
        QSKIP("run without a desktop's dark scheme (tests/desktops.cmake sets one)");
    }
    // The scheme arrives through the platform theme; without it this test would prove nothing.
    const QColor window = QApplication::palette().color(QPalette::Window);
    QVERIFY2(window.lightness() < 100,
             qPrintable(QStringLiteral("the desktop's dark scheme did not reach the application "
                                       "(window colour %1): is the platform theme installed?")
                            .arg(window.name())));
    QMenuBar* bar = m_window->menuBar();
    QCOMPARE(bar->palette().color(QPalette::Window), window);
    const Shot shot{m_window.get()};
    // The bar itself is dark, as every program's is on this desktop.
    const QRect right =
        shot.pixels(bar, QRectF{bar->width() - 40.0, 2.0, 30.0, bar->height() - 4.0});
    QVERIFY2(shot.darkest(right) < 128 && shot.grey(right.center().x(), right.center().y()) < 128,
             "the menu bar does not follow the desktop's dark scheme");
    if (kdeDesktop()) {
        QCOMPARE(QApplication::font().pointSize(), 14);
    }

    // Its menu and the program's message boxes follow the scheme too, light text on dark.
    QMenu* file = bar->actions().constFirst()->menu();
    QVERIFY(file != nullptr);
    QCOMPARE(file->palette().color(QPalette::Window), window);
    const Scheme menu = schemeOf(file);
    QVERIFY2(menu.background < 128 && menu.lightest > 160,
             qPrintable(QStringLiteral("the File menu is not drawn in the dark scheme "
                                       "(background grey %1, lightest %2)")
                            .arg(menu.background)
                            .arg(menu.lightest)));
    QMessageBox box{QMessageBox::Warning, QStringLiteral("Korvel"),
                    QStringLiteral("The print server cannot be reached."), QMessageBox::Ok,
                    m_window.get()};
    QCOMPARE(box.palette().color(QPalette::Window), window);
    // Its text, apart from the icon, which is light in any scheme.
    const Scheme message = schemeOf(&box, "qt_msgbox_label");
    QVERIFY2(message.background < 128 && message.lightest > 160,
             qPrintable(QStringLiteral("a message box is not drawn in the dark scheme "
                                       "(background grey %1, lightest %2)")
                            .arg(message.background)
                            .arg(message.lightest)));
}

void TestDesktops::panelsReadOnWhite() {
    checkPanels();
    checkCaptionsFit();
}

void TestDesktops::panelsReadUnderADarkPalette_data() {
    QTest::addColumn<bool>("beforeTheWindow");
    QTest::newRow("palette set before the window opens") << true;
    QTest::newRow("palette changed while the window is open") << false;
}

void TestDesktops::panelsReadUnderADarkPalette() {
    QFETCH(bool, beforeTheWindow);
    if (beforeTheWindow) {
        m_window.reset();
        QApplication::setPalette(darkPalette());
        openWindow();
    } else {
        QApplication::setPalette(darkPalette());
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_window->menuBar()->palette().color(QPalette::Window), QColor{0x353535});
    checkPanels();
}

void TestDesktops::panelsReadInEveryStyle_data() {
    QTest::addColumn<QString>("style");
    for (const QString& style : QStyleFactory::keys()) {
        QTest::newRow(qPrintable(style)) << style;
    }
}

void TestDesktops::panelsReadInEveryStyle() {
    QFETCH(QString, style);
    m_window.reset();
    QApplication::setStyle(QStyleFactory::create(style));
    openWindow();
    checkPanels();
    checkCaptionsFit();
}

void TestDesktops::captionsFitUnderALargeFont_data() {
    QTest::addColumn<int>("points");
    QTest::newRow("14 pt") << 14;
    QTest::newRow("16 pt") << 16;
    QTest::newRow("20 pt") << 20;
}

void TestDesktops::captionsFitUnderALargeFont() {
    QFETCH(int, points);
    m_window.reset();
    QFont large = QApplication::font();
    large.setPointSize(points);
    QApplication::setFont(large);
    openWindow();
    checkCaptionsFit();
    checkPanels();
}

void TestDesktops::framesAreTheSameInEveryStyle_data() {
    QTest::addColumn<qreal>("points"); // 0: the desktop's font
    QTest::newRow("desktop font") << 0.0;
    QTest::newRow("20 pt") << 20.0;
}

// Each frame, drawn alone, has the same pixels under Fusion and Windows, and they are those of a
// frame drawn here from the frame's size and font alone: the caption at its indent with the top
// line of the outline through its middle. So no style and no toolkit release moves them.
void TestDesktops::framesAreTheSameInEveryStyle() {
    QFETCH(qreal, points);
    if (points > 0) {
        QFont large = QApplication::font();
        large.setPointSizeF(points);
        QApplication::setFont(large);
    }
    std::array<QImage, 2> firstStyle;
    QString firstStyleName;
    // Both styles are drawn at the ratio the first window had: on a compositor with a fractional
    // scale, a new window starts at the next whole scale until the compositor names its own, and
    // a loaded machine can show the frames before that.
    qreal ratio = 0;
    for (const char* styleName : {"Fusion", "Windows"}) {
        const QString style = QString::fromLatin1(styleName);
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) {
            QFAIL(qPrintable(QStringLiteral("Qt offers no %1 style").arg(style)));
        }
        m_window.reset();
        QApplication::setStyle(QStyleFactory::create(style));
        openWindow();
        if (ratio == 0) {
            ratio = m_window->devicePixelRatio();
        }
        std::size_t index = 0;
        for (const char* name : {"fraColours", "fraPensAndPencils"}) {
            auto* frame = child<Frame>(name);
            const QFontMetrics metrics{frame->font()};
            const QRect caption{Frame::CaptionIndent, 0, metrics.horizontalAdvance(frame->title()),
                                metrics.height()};
            QCOMPARE(frame->captionRect(), caption);
            QCOMPARE(frame->outlineRect(), frame->rect().adjusted(0, caption.height() / 2, 0, 0));

            const QColor background = frame->palette().color(QPalette::Window);
            QImage drawn{(QSizeF{frame->size()} * ratio).toSize(), QImage::Format_RGB32};
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(background);
            QImage expected = drawn;
            frame->render(&drawn, {}, {}, QWidget::DrawWindowBackground);

            QPainter painter{&expected};
            painter.setClipRegion(
                QRegion{frame->rect()} -
                QRegion{caption.adjusted(-Frame::CaptionGap, 0, Frame::CaptionGap, 0)});
            painter.setPen(QPen{frame->palette().color(QPalette::Mid), 1.0, Qt::SolidLine,
                                Qt::SquareCap, Qt::MiterJoin});
            painter.drawRect(QRectF{frame->outlineRect()}.adjusted(0.5, 0.5, -0.5, -0.5));
            painter.setClipping(false);
            painter.setFont(frame->font());
            painter.setPen(frame->palette().color(QPalette::WindowText));
            painter.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             frame->title());
            painter.end();

            QVERIFY2(
                firstDifference(drawn, expected).isEmpty(),
                qPrintable(QStringLiteral("%1 under %2 is not drawn from its own geometry: "
                                          "%3")
                               .arg(QLatin1String(name), style, firstDifference(drawn, expected))));
            if (firstStyleName.isEmpty()) {
                firstStyle.at(index) = drawn;
            } else {
                QVERIFY2(firstDifference(drawn, firstStyle.at(index)).isEmpty(),
                         qPrintable(QStringLiteral("%1 differs between %2 and %3: %4")
                                        .arg(QLatin1String(name), firstStyleName, style,
                                             firstDifference(drawn, firstStyle.at(index)))));
            }
            ++index;
        }
        firstStyleName = style;
    }
}

// Every caption and label dark on the panels' white, the menu title seen on its bar, the frames'
// outlines, the white colour button's edge and the indicators whole, the scroll bar's arrows,
// track and thumb seen.
void TestDesktops::checkPanels() {
    auto* swatch = child<Swatch>("shpColourOne");
    swatch->setFill(Qt::white); // the outline shows on a white fill, not on the black at start
    QCoreApplication::processEvents();
    const Shot shot{m_window.get()};

    // The menu title against the bar around it.
    QMenuBar* bar = m_window->menuBar();
    const QRect title = bar->actionGeometry(bar->actions().constFirst());
    const QRect titlePixels = shot.pixels(bar, QRectF{title});
    const int barGrey = shot.grey(titlePixels.left() + 1, titlePixels.top() + 1);
    int contrast = 0;
    for (int y = titlePixels.top(); y <= titlePixels.bottom(); ++y) {
        for (int x = titlePixels.left(); x <= titlePixels.right(); ++x) {
            contrast = std::max(contrast, std::abs(shot.grey(x, y) - barGrey));
        }
    }
    QVERIFY2(contrast >= 100, qPrintable(QStringLiteral("\"File\" differs by only %1 grey levels "
                                                        "from its menu bar")
                                             .arg(contrast)));

    for (const char* name : {"fraColours", "fraPensAndPencils"}) {
        auto* frame = child<Frame>(name);
        // The panel itself stays white, whatever the desktop's scheme: wherever no control lies,
        // away from the outline and the caption.
        std::vector<QRect> taken{frame->captionRect().adjusted(-4, -4, 4, 4)};
        for (const QWidget* control : frame->findChildren<QWidget*>()) {
            taken.push_back(
                QRect{control->mapTo(frame, QPoint{0, 0}), control->size()}.adjusted(-4, -4, 4, 4));
        }
        const QRect inside = frame->outlineRect().adjusted(4, 4, -4, -4);
        int panelPoints = 0;
        for (int y = inside.top(); y <= inside.bottom(); y += 3) {
            for (int x = inside.left(); x <= inside.right(); x += 3) {
                const QPoint point{x, y};
                if (std::any_of(taken.begin(), taken.end(),
                                [&](const QRect& rect) { return rect.contains(point); })) {
                    continue;
                }
                ++panelPoints;
                const QRect area = shot.pixels(frame, QRectF{QPointF(point), QSizeF(1, 1)});
                QVERIFY2(shot.darkest(area) == 255,
                         qPrintable(QStringLiteral("the panel %1 is not white at %2,%3 (grey %4)")
                                        .arg(name)
                                        .arg(x)
                                        .arg(y)
                                        .arg(shot.darkest(area))));
            }
        }
        QVERIFY2(panelPoints >= 10,
                 qPrintable(QStringLiteral("hardly any of %1 is free to look at").arg(name)));
        QVERIFY2(shot.darkest(shot.pixels(frame, QRectF{frame->captionRect()})) < Legible,
                 qPrintable(QStringLiteral("the caption of %1 does not read on white").arg(name)));

        // Each side of the outline shows along its whole length, apart from the gap the caption
        // leaves (give or take the device pixel its edge rounds to).
        const QRect gap = shot.pixels(frame, QRectF{frame->captionRect().adjusted(-2, 0, 2, 0)})
                              .adjusted(-1, -1, 1, 1);
        QVERIFY2(shot.outlineShows(frame, QRectF{frame->outlineRect()}, gap),
                 qPrintable(QStringLiteral("the outline of %1 is not whole").arg(name)));
    }

    for (auto* option : m_window->findChildren<OptionButton*>()) {
        const QString name = option->objectName();
        QStyleOptionButton styleOption;
        styleOption.initFrom(option);
        const QRect contents =
            option->style()->subElementRect(QStyle::SE_RadioButtonContents, &styleOption, option);
        QVERIFY2(shot.darkest(shot.pixels(option, QRectF{contents})) < Legible,
                 qPrintable(QStringLiteral("the caption of %1 does not read on white").arg(name)));

        // The indicator: a ring seen all round, as high as it is wide, inside the option.
        const QRect indicator = shot.pixels(option, option->indicatorRect());
        // What shows of the option: a later sibling laid over its lower edge covers that.
        QRect shown = option->geometry();
        const QObjectList& siblings = option->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(option) + 1; i < siblings.size(); ++i) {
            const auto* sibling = qobject_cast<const QWidget*>(siblings.at(i));
            if (sibling != nullptr && sibling->geometry().intersects(shown) &&
                sibling->y() > shown.top()) {
                shown.setBottom(sibling->y() - 1);
            }
        }
        const QRect visible = shot.pixels(option->parentWidget(), QRectF{shown});
        const QRect ring = shot.ink(indicator.adjusted(-2, -2, 2, 2).intersected(visible), 215);
        QVERIFY2(!ring.isEmpty(), qPrintable(QStringLiteral("no indicator on %1").arg(name)));
        // As much ring at the bottom as at the top, at the right as at the left: a ring cut by
        // the option's edge, or a bevel's side lost in the white, has less on that side.
        const auto mass = [&](const QRect& area) {
            qint64 sum = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    sum += 255 - shot.grey(x, y);
                }
            }
            return static_cast<double>(sum);
        };
        const int band = std::max(2, ring.height() / 4);
        const double top = mass(QRect{ring.left(), ring.top(), ring.width(), band});
        const double bottom =
            mass(QRect{ring.left(), ring.bottom() - band + 1, ring.width(), band});
        const double left = mass(QRect{ring.left(), ring.top(), band, ring.height()});
        const double right = mass(QRect{ring.right() - band + 1, ring.top(), band, ring.height()});
        // The option's own top and bottom rows show at most the ring's faint antialiased rim,
        // lighter than its line: the line itself there is a ring cut by the edge.
        const int rim =
            std::min(shot.darkest(QRect{ring.left(), visible.top(), ring.width(), 1}),
                     shot.darkest(QRect{ring.left(), visible.bottom(), ring.width(), 1}));
        const int line = shot.darkest(QRect{QPoint{ring.left(), visible.top() + 1},
                                            QPoint{ring.right(), visible.bottom() - 1}});
        QVERIFY2(rim >= line + 8,
                 qPrintable(QStringLiteral("the indicator of %1 is cut by the option's edge (grey "
                                           "%2 there, %3 in its line)")
                                .arg(name)
                                .arg(rim)
                                .arg(line)));
        // Bevelled styles draw the lower right side lighter, but not lost.
        QVERIFY2(std::min(top, bottom) >= 0.65 * std::max(top, bottom) &&
                     std::min(left, right) >= 0.65 * std::max(left, right),
                 qPrintable(QStringLiteral("the indicator of %1 is lopsided: top %2, bottom %3, "
                                           "left %4, right %5")
                                .arg(name)
                                .arg(top)
                                .arg(bottom)
                                .arg(left)
                                .arg(right)));
        QVERIFY2(std::abs(ring.width() - ring.height()) <= 1 &&
                     ring.height() >= 0.75 * indicator.height(),
                 qPrintable(QStringLiteral("the indicator of %1 is cut: %2 by %3 device pixels in "
                                           "%4 by %5")
                                .arg(name)
                                .arg(ring.width())
                                .arg(ring.height())
                                .arg(indicator.width())
                                .arg(indicator.height())));
        const QPoint centre = ring.center();
        const int quarter = std::max(1, ring.width() / 4);
        const std::array<std::pair<const char*, QRect>, 4> arcs{{
            {"top", QRect{QPoint{centre.x() - 1, ring.top()},
                          QPoint{centre.x() + 1, ring.top() + quarter}}},
            {"bottom", QRect{QPoint{centre.x() - 1, ring.bottom() - quarter},
                             QPoint{centre.x() + 1, ring.bottom()}}},
            {"left", QRect{QPoint{ring.left(), centre.y() - 1},
                           QPoint{ring.left() + quarter, centre.y() + 1}}},
            {"right", QRect{QPoint{ring.right() - quarter, centre.y() - 1},
                            QPoint{ring.right(), centre.y() + 1}}},
        }};
        for (const auto& [arc, area] : arcs) {
            QVERIFY2(shot.darkest(area) < 200,
                     qPrintable(QStringLiteral("the %1 of %2's indicator is not seen on white")
                                    .arg(QLatin1String(arc), name)));
        }
        if (!option->isChecked()) {
            QVERIFY2(
                shot.grey(centre.x(), centre.y()) > 200,
                qPrintable(QStringLiteral("the indicator of %1 is not light inside").arg(name)));
        } else {
            QVERIFY2(shot.grey(centre.x(), centre.y()) < 160,
                     qPrintable(QStringLiteral("the selected %1 shows no mark").arg(name)));
        }
    }

    // The swatch's outline, around a white fill on the white panel.
    QVERIFY2(shot.outlineShows(swatch, QRectF{swatch->rect()}),
             "the swatch's outline is not whole on white");
    // The white colour button: its face is the panel's white, so its edge alone shows where it is.
    auto* whiteButton = child<ColourButton>("Command17");
    QVERIFY2(shot.outlineShows(whiteButton, QRectF{whiteButton->rect()}),
             "the white colour button's edge is not whole on the white panel");

    // The scroll bar: both arrows, the track apart from the white, the thumb apart from the track.
    auto* slider = child<QScrollBar>("HScroll1");
    for (const QStyle::SubControl arrow :
         {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRectF button{scrollBarPart(slider, arrow)};
        QVERIFY2(!button.isEmpty(), "the scroll bar has no arrow button");
        const QRect inner = shot.pixels(slider, button.adjusted(2, 2, -2, -2));
        QVERIFY2(shot.darkest(inner) < Legible, "a scroll bar arrow is not seen");
    }
    const QRectF track{scrollBarPart(slider, QStyle::SC_ScrollBarAddPage)};
    QVERIFY2(track.width() >= 10, "the scroll bar has hardly any track");
    const QRect trackInside = shot.pixels(slider, track.adjusted(2, 2, -2, -2));
    const int trackGrey = shot.grey(trackInside.center().x(), trackInside.center().y());
    QVERIFY2(trackGrey <= 240,
             qPrintable(QStringLiteral("the track (grey %1) is lost in the white").arg(trackGrey)));
    const QRectF thumb{scrollBarPart(slider, QStyle::SC_ScrollBarSlider)};
    QVERIFY2(thumb.width() >= 5 && thumb.height() >= 5, "the thumb is too small");
    QVERIFY2(shot.darkest(shot.pixels(slider, thumb)) < trackGrey - 40,
             "the thumb's outline is not seen on the track");
}

// The frames' captions stay above their first control and inside their frame; the options'
// captions inside their buttons.
void TestDesktops::checkCaptionsFit() {
    for (const char* name : {"fraColours", "fraPensAndPencils"}) {
        auto* frame = child<Frame>(name);
        const auto controls = frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        int firstTop = frame->height();
        for (const QWidget* control : controls) {
            firstTop = std::min(firstTop, control->y());
        }
        // The caption alone: the frame drawn without its controls.
        const qreal ratio = m_window->devicePixelRatio();
        QImage alone{(QSizeF{frame->size()} * ratio).toSize(), QImage::Format_RGB32};
        alone.setDevicePixelRatio(ratio);
        alone.fill(Qt::white);
        frame->render(&alone, {}, {}, QWidget::DrawWindowBackground);
        QRect text;
        for (int y = 0; y < alone.height(); ++y) {
            for (int x = 0; x < alone.width(); ++x) {
                if (qGray(alone.pixel(x, y)) < Legible) {
                    text |= QRect{x, y, 1, 1};
                }
            }
        }
        QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("no caption on %1").arg(name)));
        QVERIFY2((text.bottom() + 1) / ratio <= firstTop,
                 qPrintable(QStringLiteral("the caption of %1 reaches %2, below its first control "
                                           "at %3")
                                .arg(name)
                                .arg((text.bottom() + 1) / ratio)
                                .arg(firstTop)));
        QVERIFY2((text.right() + 1) / ratio <= frame->width() - 2,
                 qPrintable(QStringLiteral("the caption of %1 runs out of its frame").arg(name)));
        QVERIFY2(text.height() / ratio >= 6,
                 qPrintable(QStringLiteral("the caption of %1 is only %2 pixels high")
                                .arg(name)
                                .arg(text.height() / ratio)));
    }
    for (auto* option : m_window->findChildren<OptionButton*>()) {
        const QImage pixels = option->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The text's last column lies inside: the column at the option's right edge is clear.
        const int edge = pixels.width() - 1;
        for (int y = 0; y < pixels.height(); ++y) {
            QVERIFY2(qGray(pixels.pixel(edge, y)) >= Legible,
                     qPrintable(QStringLiteral("the caption of %1 is cut at its right edge")
                                    .arg(option->objectName())));
        }
    }
}

int main(int argc, char* argv[]) {
    // Under KDE the desktop's colours and font come from kdeglobals: Breeze Dark, in a
    // configuration folder of the test's own that Qt's KDE theme reads.
    QTemporaryDir configuration;
    if (kdeDesktop()) {
        if (!configuration.isValid()) {
            qFatal("no folder for the desktop's configuration");
        }
        QFile globals{configuration.filePath(QStringLiteral("kdeglobals"))};
        if (!globals.open(QIODevice::WriteOnly) || globals.write(BreezeDark) < 0) {
            qFatal("cannot write %s", qPrintable(globals.fileName()));
        }
        globals.close();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    }
    if (!korvel::prepareStart(argc, argv)) {
        return 1;
    }
    QApplication application(argc, argv);
    korvel::setUpApplication();
    TestDesktops test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktops.moc"
