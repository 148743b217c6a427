#pragma once
// Small controls that several windows share: the octal address box, the
// hyperlink text, the toolbar's slider button and the folder picker.
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QWidgetAction>
#include <functional>
#include <string>

// An address box of the debugger: Enter and leaving the box tell the
// parent (message 1126 with the box's id); the digits 8 and 9 are not
// taken, the box holds octal numbers.
class CEnterEdit : public QLineEdit {
    Q_OBJECT
public:
    CEnterEdit(int id, QWidget* parent);
    int Id() const { return m_id; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Entered();
    int m_id;
};

// A text that is a link: a click opens it; once opened it is drawn in
// purple; under the mouse it is underlined with a hand cursor.
class CStaticLink : public QLabel {
    Q_OBJECT
public:
    CStaticLink(const QString& target, QWidget* parent = nullptr);
    bool Visited() const { return m_visited; }
    // How the link is opened (the desktop's handler): true when it opened.
    std::function<bool(const QString&)> opener;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void Recolour();
    bool m_visited = false;
};

class CSliderButton;

// The slider of a slider button: a position the user moves is handed to
// the button, which tells its frame.
class CCustomSliderCtrl : public QSlider {
    Q_OBJECT
public:
    CCustomSliderCtrl(CSliderButton& button, QWidget* parent);

private:
    CSliderButton& m_button;
};

// A toolbar button that is a slider (the sound volume). Every button of the
// same command id, in every toolbar, shows the same range and value.
class CSliderButton : public QWidgetAction {
    Q_OBJECT
public:
    CSliderButton(int commandId, QObject* parent, int width = 150);
    ~CSliderButton() override;
    int CommandId() const { return m_id; }
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    int Value() const { return m_value; }
    int Width() const { return m_width; }
    void SetRange(int min, int max);
    // With notify the command goes to the frame (commandTriggered).
    void SetValue(int value, bool notify);
    // The toolbars use big buttons: the slider is 28 high, else 20.
    static void SetBigButtons(bool big);
    // The button's own values, as a saved toolbar keeps them.
    void Serialize(QDataStream& s, bool store);
    void CopyFrom(const CSliderButton& other);

signals:
    // The command of the button, after a change the user made.
    void commandTriggered(int commandId);

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    void Apply(bool notify);
    int m_id;
    int m_width;
    int m_min = 0, m_max = 0, m_value = 0;
    uint32_t m_style = 0x50010110, m_exStyle = 0x800;
};

// The folder picker with an initial folder.
class CBrowseForFolder {
public:
    CBrowseForFolder(QWidget* owner, QString initialFolder, QString title);
    // False when cancelled; else the folder is ChosenFolder().
    bool SelectFolder();
    const QString& ChosenFolder() const { return m_chosen; }

private:
    QWidget* m_owner;
    QString m_initial, m_title, m_chosen;
};
