/*
 * Eliding is worked out at paint time from the current width and font, so resizing changes what is
 * shown.
 */
#include "app/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

QString ElidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}
