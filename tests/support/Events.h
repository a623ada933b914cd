// Driving a real window as a person does, with real Qt events: clicks,
// check-box toggles, typing into a field, drags in client coordinates.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <string>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"

namespace testing_support {

inline QWindow* WindowHandle(const platform::Dialog& d) {
    return platform::qt::WindowOf(d)->windowHandle();
}

inline void Click(const platform::Dialog& d, int id) {
    QTest::mouseClick(platform::qt::ControlOf(d, id), Qt::LeftButton);
}

// A check box toggles when its box is clicked.
inline void Toggle(const platform::Dialog& d, int id) {
    QWidget* box = platform::qt::ControlOf(d, id);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Select all, delete, type: what a person does to replace a field.
inline void Type(const platform::Dialog& d, int id, const std::string& text) {
    QWidget* edit = platform::qt::ControlOf(d, id);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
    ASSERT_EQ(static_cast<QLineEdit*>(edit)->text().toStdString(), text);
}

// Press, drag and release in the window's client coordinates.
inline void Drag(const platform::Dialog& d, QPoint from, QPoint to) {
    QWindow* w = WindowHandle(d);
    QTest::mouseMove(w, from);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

}  // namespace testing_support
