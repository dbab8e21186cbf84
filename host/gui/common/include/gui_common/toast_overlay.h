// ToastOverlay: the front panel's one-line notice. A rounded, semi-transparent strip with
// centred text near the bottom of its parent window; it never takes input, and it fades out
// after its time-out or at the next press or touch anywhere in the application.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

class ToastOverlay final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    // With the default colours: white text on dark blue.
    explicit ToastOverlay(QWidget* parent);
    // The background is drawn 80 % opaque whatever alpha `background` has.
    ToastOverlay(QWidget* parent, const QColor& background, const QColor& text);
    ~ToastOverlay() override;

    // Shows `text` in place of any notice on screen and starts the fade after `seconds`
    // (3 s when `seconds` is not above 0). Needs a parent: without one nothing is shown.
    void showMessage(const QString& text, float seconds);
    // As showMessage, but only a press, a touch or hideImmediate() ends it.
    void showPersistent(const QString& text);
    // Hides at once, without a fade.
    void hideImmediate();
    // Fades out over 500 ms, then hides; restarts a fade that is running. Nothing while hidden.
    void startFadeOut();

    // The notice shown last.
    const QString& text() const { return m_text; }

    double opacity() const;
    void setOpacity(double opacity);

    // Sees every event of the application: a press or touch starts the fade and still goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows the text at full opacity with no time-out running; false without a parent.
    bool present(const QString& text);
    // Sizes and places the toast for `text` over the parent's current size.
    void updateLayout(const QString& text);
    QFont textFont() const;

    QTimer* m_timer = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QString m_text;
    QColor m_background;
    QColor m_textColor;
    int m_pointSize = 16;
};
