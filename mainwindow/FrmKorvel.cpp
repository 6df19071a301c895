#include "mainwindow/FrmKorvel.h"

#include "drawing/DrawingOperations.h"
#include "drawing/Palette.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/Layout.h"
#include "runtime/Canvas.h"
#include "runtime/ColourButton.h"
#include "runtime/Frame.h"
#include "runtime/FrameWait.h"
#include "runtime/Swatch.h"
#include "runtime/WidthScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvel {

namespace {

using layout::pixelRect;

void paintBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The panels are laid out on white, whatever the desktop's colour scheme: their captions, outlines
// and controls take the colours of the style's standard (light) scheme, which read on white.
void useStandardScheme(QWidget* panel, const QColor& background) {
    const QPalette standard = panel->style()->standardPalette();
    QPalette palette = panel->palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colourGroup = static_cast<QPalette::ColorGroup>(group);
            const auto colourRole = static_cast<QPalette::ColorRole>(role);
            if (colourRole != QPalette::NoRole) {
                palette.setColor(colourGroup, colourRole, standard.color(colourGroup, colourRole));
            }
        }
    }
    palette.setColor(QPalette::Window, background);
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

} // namespace

FrmKorvel::FrmKorvel(QWidget* parent) : QMainWindow(parent) {
    // Every window of the program, its menu and message boxes too, then hides only once its
    // pending frame has come, where the platform needs that.
    waitForFramesBeforeHiding();
    setObjectName(QStringLiteral("frmKorvel"));
    setWindowTitle(QStringLiteral("Korvel - Zem style"));
    paintBackground(this, Qt::white);

    m_canvas = new Canvas(this);
    setCentralWidget(m_canvas);
    buildColourPanel();
    buildToolPanel();
    buildMenu();
    setFocusOrder();

    // The layout works out the window around a canvas of the laid-out size, with the menu bar
    // as the style draws it once polished. Unlike adjustSize, nothing caps it to the screen.
    m_canvas->setLaidOutSize(
        {layout::toPixels(layout::ClientWidth), layout::toPixels(layout::ClientHeight)});
    ensurePolished();
    resize(sizeHint());

    m_runtime = std::make_unique<QtRuntime>(
        QtRuntime::Controls{m_canvas, m_shpColourOne, m_options, m_HScroll1});

    // The load event: every control exists with its layout values, nothing is wired yet.
    dispatch([this] { return InitialiseDrawing(m_state, *m_runtime); });
    wireEvents();
    m_colourButtons.front()->setFocus();
}

FrmKorvel::~FrmKorvel() {
    // A window deleted while shown hides without a close event.
    waitForPendingFrame(this);
}

void FrmKorvel::buildColourPanel() {
    m_fraColours = place(new Frame(QString::fromLatin1(layout::FraColours.caption), m_canvas),
                         layout::FraColours);
    useStandardScheme(m_fraColours, style()->standardPalette().color(QPalette::HighlightedText));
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
        button->setGeometry(
            pixelRect(entry.left, entry.top, layout::ColourButtonSize, layout::ColourButtonSize));
        m_colourButtons.at(i) = button;
    }
}

void FrmKorvel::buildToolPanel() {
    m_fraPensAndPencils =
        place(new Frame(QString::fromLatin1(layout::FraPensAndPencils.caption), m_canvas),
              layout::FraPensAndPencils);
    useStandardScheme(m_fraPensAndPencils, Qt::white);
    keepMouseEvents(m_fraPensAndPencils);

    for (std::size_t i = 0; i < layout::Options.size(); ++i) {
        const layout::ControlLayout& entry = layout::Options.at(i).control;
        auto* option =
            place(new QRadioButton(QString::fromLatin1(entry.caption), m_fraPensAndPencils), entry);
        paintBackground(option, Qt::white);
        keepMouseEvents(option);
        m_options.at(i) = option;
    }
    m_options.front()->setChecked(true);
    fitCaptions();

    m_HScroll1 = place(new WidthScrollBar(m_fraPensAndPencils), layout::HScroll1);
    m_HScroll1->setAccessibleName(QStringLiteral("Pen width"));
    m_HScroll1->setRange(1, 30);
    m_HScroll1->setSingleStep(2);
    m_HScroll1->setPageStep(5);
    m_HScroll1->setValue(1);
    // A dragged thumb changes the value only when it is let go.
    m_HScroll1->setTracking(false);
    m_HScroll1->setFocusPolicy(Qt::StrongFocus);
    m_HScroll1->setContextMenuPolicy(Qt::NoContextMenu);
    keepMouseEvents(m_HScroll1);
}

void FrmKorvel::fitCaptions() {
    // The options are laid out small; their font shrinks, in half points, until every caption
    // fits its button. Text scales nearly with the font, so the size is estimated from the
    // default one and then checked: each size tried loads a font, which is slow at start. The size
    // found holds for every window of the program with the same style and font.
    QFont font = m_fraPensAndPencils->font();
    static QHash<QString, qreal> fittedSizes;
    const QString key = style()->name() + QLatin1Char('/') + font.key();
    if (const auto fitted = fittedSizes.constFind(key); fitted != fittedSizes.cend()) {
        font.setPointSizeF(*fitted);
    } else {
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                              style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        // The largest share of the default size at which every caption would fit.
        const auto room = [&](const QFont& candidate) {
            const QFontMetricsF metrics(candidate);
            qreal share = 1.0;
            for (const QRadioButton* option : m_options) {
                share = std::min(
                    {share,
                     (option->width() - indicator) / metrics.horizontalAdvance(option->text()),
                     (option->height() + 2) / metrics.height()});
            }
            return share;
        };
        constexpr qreal Step = 0.5;
        constexpr qreal Smallest = 6.0;
        const qreal share = room(font);
        if (share < 1.0) {
            font.setPointSizeF(
                std::max(Smallest, std::round(font.pointSizeF() * share / Step) * Step));
            while (room(font) < 1.0 && font.pointSizeF() > Smallest) {
                font.setPointSizeF(font.pointSizeF() - Step);
            }
        }
        fittedSizes.insert(key, font.pointSizeF());
    }
    for (QRadioButton* option : m_options) {
        option->setFont(font);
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
        const std::int16_t tool = layout::Options.at(i).tool;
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
    connect(m_mnuFilePrint, &QAction::triggered, this,
            [this] { dispatch([&] { return PrintCommand(*m_runtime); }); });
}

void FrmKorvel::report(const Status& failure) {
    const QString reason = QString::fromStdString(failure.reason());
    if (failure.recoverable()) {
        QMessageBox::warning(this, QStringLiteral("Korvel"), reason);
        return;
    }
    m_failed = true;
    QMessageBox::critical(this, QStringLiteral("Korvel"),
                          QStringLiteral("%1 failed: %2\n\nKorvel has to close.")
                              .arg(QString::fromStdString(failure.operation()), reason));
    QCoreApplication::exit(EXIT_FAILURE);
}

} // namespace korvel
