#pragma once
// An octal number field and the up-down arrows that step it, as partners:
// typing into the field moves the arrows' position to the value (16 bits
// kept), stepping the arrows writes six octal digits into the field; a
// step whose value lies outside the arrows' range leaves the text alone.
#include <QLineEdit>
#include <QWidget>

class QToolButton;
class COctSpinButtonCtrl;

class COctalEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit COctalEdit(QWidget* parent = nullptr);
    void SetPartner(COctSpinButtonCtrl* spin) { m_spin = spin; }

protected:
    // Enter, "8" and "9" are swallowed.
    void keyPressEvent(QKeyEvent* e) override;

private:
    COctSpinButtonCtrl* m_spin = nullptr;
};

class COctSpinButtonCtrl : public QWidget {
    Q_OBJECT
public:
    explicit COctSpinButtonCtrl(QWidget* parent = nullptr);
    void SetPartner(COctalEdit* edit) { m_edit = edit; }
    void SetRange(int lower, int upper);
    int Position() const { return m_pos; }
    void SetPosition(int pos);
    // A step by `delta` (the arrows: +1 up, -1 down).
    void Step(int delta);
    bool Updating() const { return m_updating; }

private:
    COctalEdit* m_edit = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0, m_upper = 100, m_pos = 0;
    bool m_updating = false;
};
