#pragma once
// The serial line's console pane: what the BK sends while its line has no
// host port, and the keys typed or pasted into it, which the BK receives
// (the logic: shell/Console.h).
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <string>

#include "shell/Console.h"

class CConsoleBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CConsoleBox(QWidget* parent = nullptr);

    // Appends at the end, first taking whole lines from the top when the
    // text would reach its limit. UI thread.
    void AppendText(const std::wstring& text);
    // The clipboard's text typed into the serial line.
    void PasteAsKeys();
    // The receiver of typed bytes now: the machine's serial line, or none.
    std::function<CConsoleReceiver*()> receiver;
    const CConsoleInput& Input() const { return m_input; }
    // Characters kept at most (kConsoleTextLimit unless set).
    void SetTextLimit(size_t limit) { m_limit = limit; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // Typed bytes wait for the BK to read the last one.
    void Queue(const std::vector<uint8_t>& bytes);
    void Feed();
    // Cutting and deleting are for the line being written only.
    bool CaretOnLastLine() const;

    CConsoleInput m_input;
    QTimer m_feed;
    size_t m_limit = kConsoleTextLimit;
};

// The console pane's content: the console box filling it.
class COutputView : public QWidget {
    Q_OBJECT
public:
    explicit COutputView(QWidget* parent = nullptr);
    CConsoleBox* Console() const { return m_box; }
    QSize sizeHint() const override { return {100, 100}; }

private:
    CConsoleBox* m_box;
};
