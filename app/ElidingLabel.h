#pragma once

#include <QLabel>

// A label that shows as much of its text as fits, ending in "…" when cut;
// text() stays whole.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text as painted.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
