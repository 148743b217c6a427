/*
 * Shows the text handed to AppendText and sends what the user types, pastes or drops to the
 * receiver as bytes. Keys and pasted text become byte codes, go through Queue into the input
 * buffer, and Feed offers them to the receiver, with a timer repeating that while some are left.
 * Typed characters aren't put into the document here; they appear only if they come back through
 * AppendText.
 */
#include "shell/app/ConsoleBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {
// Typed bytes are offered to the receiver this often while some wait.
constexpr int kFeedMs = 2;
}  // namespace

CConsoleBox::CConsoleBox(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("ConsoleBox"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // The text isn't a document to edit, so no undo history is kept for what is appended.
    setUndoRedoEnabled(false);
    m_feed.setInterval(kFeedMs);
    connect(&m_feed, &QTimer::timeout, this, &CConsoleBox::Feed);
}

void CConsoleBox::AppendText(const std::wstring& text) {
    // The BK's line ends come as CR LF; the document keeps LF alone.
    QString add;
    add.reserve(int(text.size()));
    for (wchar_t c : text) {
        if (c != L'\r') add.append(QChar(ushort(c)));
    }
    if (add.isEmpty()) return;
    QTextDocument* doc = document();
    // Qt counts the final paragraph mark too, so an empty document reports 1.
    const size_t shown = size_t(doc->characterCount() - 1);
    QTextCursor cursor(doc);
    if (shown + size_t(add.size()) >= m_limit) {
        const size_t cut = ConsoleTrimCount(toPlainText().toStdWString(), size_t(add.size()), m_limit);
        // The fresh cursor's anchor is at 0, so this selects the first cut characters.
        cursor.setPosition(int(cut), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(add);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CConsoleBox::Queue(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    m_input.Queue(bytes);
    // Offers the bytes at once, so a key needn't wait for the timer, which starts only if some
    // remain.
    Feed();
    if (!m_input.Empty() && !m_feed.isActive()) m_feed.start();
}

void CConsoleBox::Feed() {
    // Asked for on each call and not kept, so a change of receiver takes effect with the next byte
    // offered.
    CConsoleReceiver* rx = receiver ? receiver() : nullptr;
    if (!rx) {
        // No serial line in this machine: nobody to type to.
        m_input.Clear();
    } else {
        m_input.Feed(*rx);
    }
    if (m_input.Empty()) m_feed.stop();
}

void CConsoleBox::PasteAsKeys() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) Queue(ConsolePasteBytes(text.toStdWString()));
}

void CConsoleBox::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped text is typed, not inserted: the console shows what
    // the BK sends.
    if (source && source->hasText()) Queue(ConsolePasteBytes(source->text().toStdWString()));
}

bool CConsoleBox::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

bool CConsoleBox::CaretOnLastLine() const { return textCursor().block() == document()->lastBlock(); }

void CConsoleBox::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste)) {
        PasteAsKeys();
        return;
    }
    if (e->matches(QKeySequence::Cut) || e->key() == Qt::Key_Delete) {
        if (CaretOnLastLine()) QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // These are caught before the text test below, since a Ctrl combination can carry a control
    // character as its text and would be sent instead.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // A key that types a character sends it; the others move the caret.
    const QString text = e->text();
    if (!text.isEmpty()) {
        std::vector<uint8_t> bytes;
        for (QChar c : text) {
            const int code = ConsoleCharCode(wchar_t(c.unicode()));
            // A character with a negative code is dropped. If none is left, Queue does nothing,
            // yet the key is still consumed and doesn't reach the document.
            if (code >= 0) bytes.push_back(uint8_t(code));
        }
        Queue(bytes);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void CConsoleBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    const bool lastLine = CaretOnLastLine();
    for (QAction* a : menu->actions()) {
        // Qt gives its standard actions these names. The condition can only disable an action, not
        // enable one that Qt had switched off.
        if (a->objectName() == QLatin1String("edit-cut") || a->objectName() == QLatin1String("edit-delete")) {
            a->setEnabled(a->isEnabled() && lastLine);
        }
    }
    menu->exec(e->globalPos());
    // The caller owns this menu; exec returns once it has closed.
    delete menu;
}

COutputView::COutputView(QWidget* parent) : QWidget(parent), m_box(new CConsoleBox(this)) {
    setObjectName(QStringLiteral("ConsolePane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_box);
}
