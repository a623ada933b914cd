// Counts the paint events a widget receives, to see whether a change
// repainted it at once.
#pragma once

#include <QEvent>
#include <QObject>

namespace testing_support {

class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace testing_support
