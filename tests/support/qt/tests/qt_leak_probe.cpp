// Tests the leak test runs one at a time: one that leaks a QObject of ours, one that leaks
// nothing but has the QApplication of every GUI test.
#include <gtest/gtest.h>

#include <QObject>
#include <QWidget>

TEST(Probe, LeaksAQObject)
{
    (void)new QObject;
}

TEST(Probe, LeaksNothing)
{
    QWidget widget;
    widget.resize(100, 100);
    widget.show();
}
