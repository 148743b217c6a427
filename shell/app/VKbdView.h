#pragma once
// The on-screen keyboard pane: a picture of the BK keyboard, fitted into
// the pane, that the user clicks (the model: shell/VirtualKeyboard.h).
// Each click reaches the screen view as the key messages 1143 and 1144,
// sent to every direct child of the main window; the view sets the modes
// and the picture shows the latched ones pressed.
#include <QImage>
#include <QWidget>
#include <memory>

#include "shell/VirtualKeyboard.h"

// The pictures, drawn from the key tables: 160 the push-button keyboard,
// 161 its pressed form, 158 the membrane keyboard, 159 its pressed form;
// a null image for any other id.
QImage KeyboardPicture(int id);

// The keyboard window: the composite of the picture and the pressed keys,
// stretched to its size.
class CBKKbdButn : public QWidget, private CVKbdSink {
    Q_OBJECT
public:
    CBKKbdButn(const CKeyTranslator& modes, QWidget* parent);

    // 158 or 160: that keyboard's pictures and table; any other id changes
    // nothing.
    void SetKeyboardView(int id);
    // Fits the window into its parent (aspect kept, centred, never larger
    // than the picture).
    void AdjustLayout();
    CVirtualKeyboard& Model() { return m_model; }
    int PictureWidth() const { return m_normal.width(); }
    int PictureHeight() const { return m_normal.height(); }
    // The picture with the keys drawn pressed that are so now, at picture
    // size: what is painted.
    QImage Composite() const;
    // Where the key messages go (the main window by default).
    void SetTarget(QWidget* target) { m_target = target; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SendKeyDown(int type, uint32_t param) override;
    void SendKeyUp(int type, uint32_t param) override;
    void Send(unsigned message, int type, uint32_t param);

    CVirtualKeyboard m_model;
    QImage m_normal, m_pressed;
    QWidget* m_target = nullptr;
};

// The pane's content: holds the keyboard window centred on the pane's
// background.
class CBKVKBDView : public QWidget {
    Q_OBJECT
public:
    CBKVKBDView(const CKeyTranslator& modes, QWidget* parent = nullptr);

    // The picture the frame chose (158 or 160); the keyboard window takes
    // it and is redrawn.
    void SetPictureId(int id);
    int PictureId() const { return m_pictureId; }
    CBKKbdButn* Keyboard() const { return m_kbd; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int m_pictureId = CVirtualKeyboard::kPushButtonPicture;
    CBKKbdButn* m_kbd = nullptr;
};
