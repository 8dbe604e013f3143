// The window's size: it opens large enough to work in and as the user left
// it, and may grow beyond its layout: the list and the preview take the room,
// the column on the right keeps to the right edge.
#include "app/EmailPreview.h"

#include "app/ElidingLabel.h"
#include "app/WindowMemory.h"
#include "messages/MessageListModel.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTableView>

namespace {
// Where the column of product information and buttons begins, in pixels.
constexpr int RightColumn = 355;
// Of the height the window gains, the list takes this share; the preview the rest.
constexpr int ListShareNumerator = 4, ListShareDenominator = 5;
// What the window opens with: lines of the list, characters of From and Subject.
constexpr int OpeningLines = 15, OpeningCharacters = 30;
} // namespace

void EmailPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void EmailPreview::placeControls()
{
    if (m_layoutGeometry.isEmpty()) {
        for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->isWindow() && w != LabRuleWarning && w != CmdUndo)
                m_layoutGeometry.insert(w, w->geometry());
    }
    const QSize layoutSize = minimumSize();
    const int dx = qMax(0, width() - layoutSize.width()), dy = qMax(0, height() - layoutSize.height());
    const int listGain = dy * ListShareNumerator / ListShareDenominator;
    const QRect list = m_layoutGeometry.value(EmailList);
    for (auto it = m_layoutGeometry.cbegin(); it != m_layoutGeometry.cend(); ++it) {
        QWidget *w = it.key();
        QRect g = it.value();
        if (w == EmailList) {
            g.adjust(0, 0, dx, listGain);
            // The warning about the rule file takes the top of the list's room.
            if (!LabRuleWarning->isHidden()) {
                const int band = qMin(LabRuleWarning->heightForWidth(g.width()) + 4, g.height() / 2);
                LabRuleWarning->setGeometry(g.left(), g.top(), g.width(), band);
                g.setTop(g.top() + band);
            }
        } else if (w == HeaderBox) {
            g.adjust(0, listGain, dx, dy);
        } else if (g.top() >= list.bottom() && g.bottom() < m_layoutGeometry.value(HeaderBox).top()) {
            // The row under the list: its first box grows, its buttons move.
            g.translate(0, listGain);
            if (g.left() <= list.left())
                g.adjust(0, 0, dx, 0);
            else
                g.translate(dx, 0);
        } else if (w == LabStatus || w == LabTitle) {
            g.adjust(0, 0, dx, 0);
            // Undo takes the end of the status line while it is offered.
            if (w == LabStatus && !CmdUndo->isHidden()) {
                const int undo = CmdUndo->sizeHint().width();
                CmdUndo->setGeometry(g.right() + 1 - undo, g.top() - 2, undo, g.height() + 4);
                g.setRight(g.right() - undo - 4);
            }
        } else if (w == LabChecked || g.left() >= RightColumn) {
            g.translate(dx, 0);
        }
        if (w->geometry() != g)
            w->setGeometry(g);
    }
    placeTitleBand();
}

void EmailPreview::placeTitleBand()
{
    if (m_layoutGeometry.isEmpty())
        return;
    const QRect band = LabTitle->geometry().united(LabChecked->geometry());
    const int needed = LabChecked->fontMetrics().horizontalAdvance(LabChecked->text()) + 2 * LabChecked->margin() + 6;
    const int count = qMin(band.width(), needed);
    LabChecked->setGeometry(band.right() + 1 - count, band.top(), count, band.height());
    LabTitle->setGeometry(band.left(), band.top(), band.width() - count, band.height());
}

void EmailPreview::openAtUsefulSize()
{
    placeControls();
    const QRect list = m_layoutGeometry.value(EmailList);
    const QHeaderView *columns = EmailList->horizontalHeader();
    const int frame = 2 * EmailList->frameWidth();
    const int wantedHeight = columns->sizeHint().height() + OpeningLines * EmailList->verticalHeader()->defaultSectionSize() + frame;
    int fixedColumns = frame + EmailList->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const int column : {MessageListModel::Date, MessageListModel::Size, MessageListModel::Rule})
        fixedColumns += columns->sectionSize(column);
    const int wantedWidth = fixedColumns + 2 * OpeningCharacters * QFontMetrics(EmailList->font()).averageCharWidth();
    QSize size = minimumSize() + QSize(qMax(0, wantedWidth - list.width()),
                                       qMax(0, wantedHeight - list.height()) * ListShareDenominator / ListShareNumerator + 1);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));  // room for the frame
    resize(size.expandedTo(minimumSize()));
    if (screen)
        move(screen->availableGeometry().center() - rect().center());

    if (const QByteArray geometry = WindowMemory::geometry(); !geometry.isEmpty())
        restoreGeometry(geometry);
    if (const QByteArray state = WindowMemory::columns(); !state.isEmpty() && EmailList->horizontalHeader()->restoreState(state))
        EmailList->sortByColumn(columns->sortIndicatorSection(), columns->sortIndicatorOrder());
}

void EmailPreview::rememberLook()
{
    WindowMemory::remember(saveGeometry(), EmailList->horizontalHeader()->saveState());
}

void EmailPreview::showRuleWarning(const QString &text)
{
    LabRuleWarning->setText(text);
    LabRuleWarning->setToolTip(text);
    LabRuleWarning->setVisible(!text.isEmpty());
    placeControls();
}
