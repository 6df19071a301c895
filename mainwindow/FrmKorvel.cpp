#include "mainwindow/FrmKorvel.h"

#include "controls/ColourButton.h"
#include "controls/Frame.h"
#include "controls/OptionButton.h"
#include "controls/Swatch.h"
#include "controls/WidthScrollBar.h"
#include "drawing/DrawingOperations.h"
#include "drawing/FileCommands.h"
#include "drawing/Palette.h"
#include "mainwindow/Layout.h"
#include "platform/Platform.h"
#include "runtime/Canvas.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvel {

namespace {

using layout::pixelRect;

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A light colour scheme of its own, whatever the desktop's: its text, outlines and controls read
// on white. The style's standard palette is no such thing: under some platform themes (GTK's)
// it is the desktop's dark scheme.
QPalette lightScheme() {
    const QColor background{239, 239, 239};
    const QColor dark = background.darker(150);
    QPalette scheme{Qt::black, background, background.lighter(150), dark, background.darker(130),
                    Qt::black, Qt::white};
    scheme.setColor(QPalette::Midlight, background.darker(130).lighter(110));
    scheme.setColor(QPalette::Button, background);
    scheme.setColor(QPalette::Shadow, dark.darker(135));
    scheme.setColor(QPalette::HighlightedText, Qt::white);
    scheme.setColor(QPalette::Highlight, QColor{48, 140, 198});
    scheme.setColor(QPalette::Link, QColor{0, 0, 255});
    scheme.setColor(QPalette::LinkVisited, QColor{255, 0, 255});
    scheme.setColor(QPalette::ToolTipBase, QColor{255, 255, 220});
    scheme.setColor(QPalette::ToolTipText, Qt::black);
    scheme.setColor(QPalette::PlaceholderText, QColor{0, 0, 0, 128});
    const QColor disabledText{190, 190, 190};
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        scheme.setColor(QPalette::Disabled, role, disabledText);
    }
    scheme.setColor(QPalette::Disabled, QPalette::Base, background);
    scheme.setColor(QPalette::Disabled, QPalette::Highlight, QColor{145, 145, 145});
    return scheme;
}

// The panels are laid out on white, whatever the desktop's colour scheme: their captions,
// outlines and controls take the light scheme's colours, in every role, so that a later change
// of the desktop's scheme leaves them as they are.
void useLightScheme(QWidget* panel, const QColor& background) {
    QPalette palette = lightScheme();
    palette.setColor(QPalette::Window, background);
    palette.setResolveMask(~QPalette::ResolveMask{0});
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

// Presses, moves and releases over the panels belong to them, never to the canvas below.
void keepMouseEvents(QWidget* widget) {
    widget->setAttribute(Qt::WA_NoMousePropagation);
}

template <class Widget> Widget* place(Widget* widget, const layout::ControlLayout& entry) {
    widget->setObjectName(QString::fromLatin1(entry.name));
    widget->setGeometry(entry.geometry());
    return widget;
}

// What a control's tooltip says: the colour or tool it picks, as a title.
QString toolTipFor(const char* name) {
    QString text = QString::fromLatin1(name);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

QString widthToolTip(int width) {
    return QStringLiteral("Pen width: %1").arg(width);
}

template <class Share>
QFont fitted(const QStyle* style, const QString& what, QFont font, Share share) {
    // The font shrinks in half points until share, the largest part of its size at which the
    // text would fit, reaches 1. Text scales nearly with the font, so the size is estimated from
    // the given one and then checked: each size tried loads a font, which is slow at start. The
    // size found holds for every window of the program with the same style and font.
    static QHash<QString, qreal> fittedSizes;
    const QString key = style->name() + QLatin1Char('/') + what + QLatin1Char('/') + font.key();
    if (const auto found = fittedSizes.constFind(key); found != fittedSizes.cend()) {
        if (*found != font.pointSizeF()) {
            font.setPointSizeF(*found);
        }
        return font;
    }
    constexpr qreal Step = 0.5;
    constexpr qreal Smallest = 6.0;
    if (const qreal first = share(font); first < 1.0) {
        font.setPointSizeF(std::max(Smallest, std::round(font.pointSizeF() * first / Step) * Step));
        while (share(font) < 1.0 && font.pointSizeF() > Smallest) {
            font.setPointSizeF(font.pointSizeF() - Step);
        }
    }
    fittedSizes.insert(key, font.pointSizeF());
    return font;
}

} // namespace

FrmKorvel::FrmKorvel(QWidget* parent) : QMainWindow(parent) {
    // Every window of the program, its menu and message boxes too, then hides only once its
    // pending frame has come, where the platform needs that.
    waitForFramesBeforeHiding();
    setObjectName(QStringLiteral("frmKorvel"));
    setWindowTitle(QString::fromUtf8(layout::WindowTitle));
    // The client area is white. Only the canvas that fills it (and paints every pixel itself)
    // takes white as its background: the menu bar keeps the desktop's colour scheme, as its text
    // does.
    m_canvas = new Canvas(this);
    QPalette white = m_canvas->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_canvas->setPalette(white);
    setCentralWidget(m_canvas);
    buildColourPanel();
    buildToolPanel();
    fitCaptions();
    buildMenu();
    setFocusOrder();

    // The layout works out the window around a canvas of the laid-out size, with the menu bar
    // as the style draws it once polished. Unlike adjustSize, nothing caps it to the screen.
    m_canvas->setLaidOutSize(
        {layout::toPixels(layout::ClientWidth), layout::toPixels(layout::ClientHeight)});
    ensurePolished();
    resize(sizeHint());

    m_runtime = std::make_unique<QtRuntime>(
        QtRuntime::Controls{m_canvas, m_shpColourOne, m_options, m_HScroll1},
        [this](const Status& status) { printFinished(status); });

    // The load event: every control exists with its layout values, nothing is wired yet.
    dispatch([this] { return InitialiseDrawing(m_state, *m_runtime); });
    wireEvents();
    m_colourButtons.front()->setFocus();
}

FrmKorvel::~FrmKorvel() {
    // The prints still waiting end with the window, and so does their busy cursor.
    m_runtime.reset();
    // A window deleted while shown hides without a close event.
    waitForPendingFrame(this);
}

void FrmKorvel::buildColourPanel() {
    m_fraColours = place(new Frame(QString::fromLatin1(layout::FraColours.caption), m_canvas),
                         layout::FraColours);
    useLightScheme(m_fraColours, lightScheme().color(QPalette::HighlightedText));
    keepMouseEvents(m_fraColours);

    m_shpColourOne = place(new Swatch(m_fraColours), layout::ShpColourOne);
    m_shpColourOne->setAccessibleName(QStringLiteral("Current colour"));
    QHash<QRgb, QString> colourNames;
    for (const auto& entry : layout::ColourButtons) {
        colourNames.insert(0xFF000000U | PaletteColour(entry.paletteIndex),
                           QString::fromLatin1(entry.colourName));
    }
    m_shpColourOne->setColourNames(std::move(colourNames));

    for (std::size_t i = 0; i < layout::ColourButtons.size(); ++i) {
        const auto& entry = layout::ColourButtons.at(i);
        auto* button = new ColourButton(QColor{entry.face}, m_fraColours);
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setAccessibleName(QString::fromLatin1(entry.colourName));
        button->setToolTip(toolTipFor(entry.colourName));
        button->setGeometry(
            pixelRect(entry.left, entry.top, layout::ColourButtonSize, layout::ColourButtonSize));
        m_colourButtons.at(i) = button;
    }
}

void FrmKorvel::buildToolPanel() {
    m_fraPensAndPencils =
        place(new Frame(QString::fromLatin1(layout::FraPensAndPencils.caption), m_canvas),
              layout::FraPensAndPencils);
    useLightScheme(m_fraPensAndPencils, Qt::white);
    keepMouseEvents(m_fraPensAndPencils);

    // Every option shows the indicator the lowest of them has room for.
    int lowest = std::numeric_limits<int>::max();
    for (const auto& entry : layout::Options) {
        lowest = std::min(lowest, entry.control.geometry().height());
    }
    for (std::size_t i = 0; i < layout::Options.size(); ++i) {
        const layout::ControlLayout& entry = layout::Options.at(i).control;
        auto* option =
            place(new OptionButton(QString::fromLatin1(entry.caption), m_fraPensAndPencils), entry);
        option->setIndicatorLimit(lowest);
        option->setToolTip(toolTipFor(entry.caption));
        paintBackground(option, Qt::white);
        keepMouseEvents(option);
        m_options.at(i) = option;
    }
    m_options.front()->setChecked(true);

    m_HScroll1 = place(new WidthScrollBar(m_fraPensAndPencils), layout::HScroll1);
    m_HScroll1->setAccessibleName(QStringLiteral("Pen width"));
    // The tooltip tells the width from the start, and every value it takes after.
    connect(m_HScroll1, &QScrollBar::valueChanged, m_HScroll1,
            [bar = m_HScroll1](int width) { bar->setToolTip(widthToolTip(width)); });
    m_HScroll1->setRange(1, 30);
    m_HScroll1->setSingleStep(2);
    m_HScroll1->setPageStep(5);
    m_HScroll1->setValue(1);
    m_HScroll1->setToolTip(widthToolTip(m_HScroll1->value()));
    // A dragged thumb changes the value only when it is let go.
    m_HScroll1->setTracking(false);
    m_HScroll1->setFocusPolicy(Qt::StrongFocus);
    m_HScroll1->setContextMenuPolicy(Qt::NoContextMenu);
    keepMouseEvents(m_HScroll1);
}

void FrmKorvel::fitCaptions() {
    // The options are laid out small: their font shrinks until every caption fits its button.
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    const QFont optionFont = fitted(
        style(), QStringLiteral("options"), m_fraPensAndPencils->font(), [&](const QFont& font) {
            const QFontMetricsF metrics(font);
            qreal share = 1.0;
            for (const QRadioButton* option : m_options) {
                share = std::min(
                    {share,
                     (option->width() - indicator) / metrics.horizontalAdvance(option->text()),
                     (option->height() + 2) / metrics.height()});
            }
            return share;
        });
    for (QRadioButton* option : m_options) {
        option->setFont(optionFont);
    }

    // Each frame's caption fits above the frame's first control and within its width, whatever
    // the desktop's font: a large one would run into the controls. Both take the same size.
    const std::array<Frame*, 2> frames{m_fraColours, m_fraPensAndPencils};
    const QFont captionFont =
        fitted(style(), QStringLiteral("captions"), m_fraColours->font(), [&](const QFont& font) {
            const QFontMetricsF metrics(font);
            qreal share = 1.0;
            for (const Frame* frame : frames) {
                int room = frame->height();
                for (const QWidget* control :
                     frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    room = std::min(room, control->y());
                }
                share =
                    std::min({share, (room - 1) / metrics.height(),
                              (frame->width() - 16) / metrics.horizontalAdvance(frame->title())});
            }
            return share;
        });
    for (Frame* frame : frames) {
        if (captionFont != frame->font()) {
            frame->setFont(captionFont);
        }
    }
}

void FrmKorvel::buildMenu() {
    QMenu* mnuFile = menuBar()->addMenu(QStringLiteral("File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    m_mnuFileClear = mnuFile->addAction(QStringLiteral("Clear Document"));
    m_mnuFileClear->setObjectName(QStringLiteral("mnuFileClear"));
    m_mnuFileClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_mnuFilePrint = mnuFile->addAction(QStringLiteral("Print"));
    m_mnuFilePrint->setObjectName(QStringLiteral("mnuFilePrint"));
    m_mnuFilePrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // F10 opens the menu from the keyboard, as in GNOME's and KDE's programs; the caption keeps no
    // mnemonic, so that "File" is drawn as it is.
    auto* openMenu = new QShortcut(QKeySequence(Qt::Key_F10), this);
    openMenu->setAutoRepeat(false);
    connect(openMenu, &QShortcut::activated, this, [this, mnuFile] {
        // Open with its first item marked, as the menu bar's own keys open it.
        menuBar()->setActiveAction(mnuFile->menuAction());
        mnuFile->setActiveAction(m_mnuFileClear);
    });
    // One press of a shortcut, however long it is held, is one use of its command.
    m_mnuFileClear->setAutoRepeat(false);
    m_mnuFilePrint->setAutoRepeat(false);
}

void FrmKorvel::setFocusOrder() {
    m_canvas->setFocusPolicy(Qt::NoFocus);
    m_fraColours->setFocusPolicy(Qt::NoFocus);
    m_fraPensAndPencils->setFocusPolicy(Qt::NoFocus);
    for (QRadioButton* option : m_options) {
        option->setFocusPolicy(Qt::StrongFocus);
    }

    std::vector<QWidget*> order(m_colourButtons.begin(), m_colourButtons.end());
    for (const char* name : layout::ToolPanelTabOrder) {
        order.push_back(m_fraPensAndPencils->findChild<QWidget*>(QString::fromLatin1(name),
                                                                 Qt::FindDirectChildrenOnly));
    }
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
}

bool FrmKorvel::focusNextPrevChild(bool next) {
    // Tab visits every control in the window's focus order. The toolkit takes the unselected
    // options out of the Tab order, which would leave some of them out of reach.
    QWidget* current = QApplication::focusWidget();
    if (current == nullptr || !isAncestorOf(current)) {
        return QMainWindow::focusNextPrevChild(next);
    }
    QWidget* candidate = current;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    } while (candidate != current &&
             !(candidate->focusPolicy() != Qt::NoFocus && candidate->isVisible() &&
               candidate->isEnabled() && isAncestorOf(candidate)));
    // A keyboard reason, so that the style shows the focus mark.
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FrmKorvel::event(QEvent* event) {
    if (event->type() == QEvent::WindowBlocked) {
        // A modal window takes the pointer; a held gesture ends where the canvas last had it.
        m_canvas->loseGesture();
    }
    return QMainWindow::event(event);
}

void FrmKorvel::wireEvents() {
    connect(m_canvas, &Canvas::pointerPressed, this, [this](float x, float y) {
        dispatch([&] { return PointerDown(m_state, *m_runtime, x, y); });
    });
    connect(m_canvas, &Canvas::pointerMoved, this, [this](float x, float y) {
        dispatch([&] { return PointerMove(m_state, *m_runtime, x, y); });
    });
    connect(m_canvas, &Canvas::pointerReleased, this, [this](float x, float y) {
        dispatch([&] { return PointerUp(m_state, *m_runtime, x, y); });
    });

    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const std::int16_t tool = layout::Options.at(i).tool();
        connect(m_options.at(i), &QRadioButton::toggled, this, [this, tool](bool selected) {
            if (selected) {
                dispatch([&] {
                    SelectTool(m_state, tool);
                    return Status::success();
                });
            }
        });
    }

    for (std::size_t i = 0; i < m_colourButtons.size(); ++i) {
        const std::int16_t index = layout::ColourButtons.at(i).paletteIndex;
        connect(m_colourButtons.at(i), &ColourButton::clicked, this, [this, index] {
            dispatch([&] { return SelectColour(m_state, *m_runtime, index); });
        });
    }

    connect(m_HScroll1, &WidthScrollBar::valueChanged, this,
            [this] { dispatch([&] { return StoreWidth(m_state, *m_runtime); }); });

    connect(m_mnuFileClear, &QAction::triggered, this,
            [this] { dispatch([&] { return ClearDocument(*m_runtime); }); });
    connect(m_mnuFilePrint, &QAction::triggered, this, [this] {
        if (m_failed) {
            return;
        }
        // The window goes on while the print waits for the server; the print queue shows the
        // busy cursor until the last has ended, and reports each outcome to printFinished.
        dispatch([&] { return PrintCommand(*m_runtime); });
    });
}

void FrmKorvel::printFinished(const Status& status) {
    dispatch([&] { return status; });
}

namespace {

// A message box that shows its text as it is: a reason may hold a print server's own words,
// which must never be read as markup (an <img> there would make the box load the file).
void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box{icon, QStringLiteral("Korvel"), text, QMessageBox::Ok, parent};
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void FrmKorvel::report(const Status& failure) {
    const QString reason = QString::fromStdString(failure.reason());
    if (failure.recoverable()) {
        // One message at a time: one that comes while another is up follows once it is closed.
        m_messages.push_back(reason);
        if (m_messages.size() > 1) {
            return;
        }
        while (!m_messages.empty()) {
            showMessage(this, QMessageBox::Warning, m_messages.front());
            m_messages.pop_front();
        }
        return;
    }
    m_failed = true;
    showMessage(this, QMessageBox::Critical,
                QStringLiteral("%1 failed: %2\n\nKorvel has to close.")
                    .arg(QString::fromStdString(failure.operation()), reason));
    QCoreApplication::exit(EXIT_FAILURE);
}

} // namespace korvel
