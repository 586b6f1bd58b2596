/*
 * Edits text in a field or text view and runs a window: its frame, focus, events and drawing.
 * Editing counts in characters of UTF-8 text, and a change goes through Replace or Restore, which
 * set text and selection before telling the client. A key press travels from the window's
 * SendEvent to the first responder; what the views leave comes back up the responder chain to the
 * window's KeyDown for default buttons, undo and Tab. Mouse presses are hit-tested and remembered
 * per button so that drags and releases follow them. Frame changes pass through SetFrame, which
 * resizes the content, moves attached windows, posts notifications and saves under the autosave
 * name. Windows hold one another by plain pointers, so the destructor has to undo each link.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/DragSession.h"
#include "ui/Pasteboard.h"
#include "ui/Realisation.h"
#include "ui/TableView.h"
#include "ui/Toolbar.h"

namespace platform::ui {

// A name that was not saved gives nullopt, not an empty string, so that SetFrameAutosaveName can
// tell a first use from a stored frame.
std::optional<std::string> MemoryFrameStore::LoadFrame(const std::string& name)
{
    auto it = frames.find(name);
    if (it == frames.end())
        return std::nullopt;
    return it->second;
}

void MemoryFrameStore::SaveFrame(const std::string& name, const std::string& frame)
{
    frames[name] = frame;
}

// Starts afresh rather than editing: the caret goes to the end, any composition is dropped and
// both histories are emptied, since their snapshots belong to the old text. The client is sent
// nothing, unlike after Replace.
void FieldEditor::SetText(std::string t)
{
    text_ = std::move(t);
    selStart_ = CountCharacters(text_);
    selLength_ = 0;
    typing_ = false;
    marked_.clear();
    markedCaret_ = 0;
    undo_.clear();
    redo_.clear();
    SetNeedsDisplay(true);
}

namespace {

// Byte offset of the character index in UTF-8 text (its end when past it).
std::size_t ByteOffset(const std::string& s, std::size_t chars)
{
    // Bytes of the form 10xxxxxx continue a character, so each round takes one lead byte and its
    // followers. In "é1" (three bytes) character 1 starts at byte 2, and asking for character 5
    // gives 3, the end.
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < chars; ++n)
    {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

} // namespace

void FieldEditor::SetSelectedRange(std::size_t start, std::size_t length)
{
    const std::size_t n = CountCharacters(text_);
    // The start is clamped first so that n - s cannot wrap below zero. With five characters, a
    // start of 3 and a length of 10 select the last two.
    const std::size_t s = std::min(start, n), l = std::min(length, n - s);
    // An unchanged range sends no notification and leaves the typing run open, so the next typed
    // letter still joins the same undo step.
    if (s == selStart_ && l == selLength_)
        return;
    selStart_ = s;
    selLength_ = l;
    typing_ = false;
    NotifySelection();
}

// Redraws, then tells the realisation and the client, in that order. Callers set the selection
// fields beforehand, because listeners may read them from inside the call.
void FieldEditor::NotifySelection()
{
    SetNeedsDisplay(true);
    NotifyRealisation(*this, "selection");
    Send(client_, "textViewDidChangeSelection:", {static_cast<Responder*>(this)});
}

// The common path for edits that can be undone. Out-of-range positions are clamped, not refused,
// and replacing nothing with nothing returns early, without an undo step or a notification. The
// flag typing marks keystrokes that may share one undo step.
void FieldEditor::Replace(std::size_t start, std::size_t length, const std::string& text, bool selectInserted,
                          bool typing)
{
    const std::size_t n = CountCharacters(text_);
    start = std::min(start, n);
    length = std::min(length, n - start);
    if (length == 0 && text.empty())
        return;
    // Typing joins the previous typing into one undo step; a secret keeps no history.
    if (allowsUndo_ && !secure_ && !(typing && typing_))
    {
        // The snapshot must be taken before the text changes. A fresh edit also empties the redo
        // history, whose states no longer follow from the text. Typing "abc" after SetText stores
        // one snapshot, at the "a", so a single Undo removes all three letters.
        undo_.push_back({text_, selStart_, selLength_});
        redo_.clear();
    }
    // Both offsets are measured in the old text; after the replacement the second one would point
    // somewhere else.
    const std::size_t b0 = ByteOffset(text_, start), b1 = ByteOffset(text_, start + length);
    text_.replace(b0, b1 - b0, text);
    const std::size_t inserted = CountCharacters(text);
    // The selection is assigned directly, because SetSelectedRange could clear typing_ and split a
    // run of typing into several undo steps.
    selStart_ = selectInserted ? start : start + inserted;
    selLength_ = selectInserted ? inserted : 0;
    typing_ = typing;
    SetNeedsDisplay(true);
    NotifyRealisation(*this, "value");
    TextChanged();
    Send(client_, "textDidChange:", {static_cast<Responder*>(this)});
    NotifySelection();
}

// Passes typing as false, so a paste, a cut or a line break is an undo step of its own and the
// next typed letter opens another.
void FieldEditor::InsertText(const std::string& text)
{
    Replace(selStart_, selLength_, text, false, false);
}

// Unlike InsertText, leaves the new text selected instead of putting the caret behind it.
void FieldEditor::ReplaceCharactersInRange(std::size_t start, std::size_t length, const std::string& text)
{
    Replace(start, length, text, true, false);
}

// Returns false before touching the pasteboard when there is nothing to copy or the text is
// secret, so the earlier contents stay. Cut relies on this result.
bool FieldEditor::Copy()
{
    if (secure_ || selLength_ == 0)
        return false;
    const std::size_t b0 = ByteOffset(text_, selStart_), b1 = ByteOffset(text_, selStart_ + selLength_);
    Pasteboard& pb = Pasteboard::General();
    pb.DeclareTypes({kStringPboardType});
    return pb.SetString(text_.substr(b0, b1 - b0));
}

bool FieldEditor::DragSelection(const Event& trigger)
{
    // A secret leaves a field by no means: neither copied nor dragged.
    if (secure_ || selLength_ == 0)
        return false;
    const std::size_t b0 = ByteOffset(text_, selStart_), b1 = ByteOffset(text_, selStart_ + selLength_);
    // The drag has its own pasteboard, so dragging text does not replace what the user copied
    // earlier.
    Pasteboard& pb = Pasteboard::WithName(kDragPboard);
    pb.DeclareTypes({kStringPboardType});
    pb.SetString(text_.substr(b0, b1 - b0));
    return BeginDrag(pb, nullptr, Rect(), &trigger);
}

bool FieldEditor::Cut()
{
    // The read-only test comes first, so a refused cut does not copy either. The text is deleted
    // only after Copy succeeded, so a failed copy loses nothing.
    if (!editable_ || !Copy())
        return false;
    InsertText("");
    return true;
}

// An empty string on the pasteboard still counts as pasted: it deletes the selection, if there is
// one, and the result is true.
bool FieldEditor::Paste()
{
    std::optional<std::string> s = Pasteboard::General().StringForType();
    if (!editable_ || !s)
        return false;
    InsertText(*s);
    return true;
}

// Moves one step between the two histories: the present state goes onto one stack and the top of
// the other becomes the text. Undo and Redo are the same operation with the stacks exchanged, so
// each reverses the other. It bypasses Replace, which would record the step as a new edit.
bool FieldEditor::Restore(std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return false;
    to.push_back({text_, selStart_, selLength_});
    // The snapshot is moved out before pop_back destroys the element it came from.
    Snapshot back = std::move(from.back());
    from.pop_back();
    text_ = std::move(back.text);
    selStart_ = back.selStart;
    selLength_ = back.selLength;
    typing_ = false;
    SetNeedsDisplay(true);
    NotifyRealisation(*this, "value");
    TextChanged();
    Send(client_, "textDidChange:", {static_cast<Responder*>(this)});
    NotifySelection();
    return true;
}

bool FieldEditor::Undo()
{
    return Restore(undo_, redo_);
}

bool FieldEditor::Redo()
{
    return Restore(redo_, undo_);
}

namespace {

// The editing actions: movements (each with an extending form), deletions and the commands.
const char* const kMovements[] = {"moveLeft:", "moveRight:", "moveWordLeft:", "moveWordRight:", "moveUp:", "moveDown:",
                                  "moveToBeginningOfLine:", "moveToEndOfLine:", "moveToBeginningOfDocument:",
                                  "moveToEndOfDocument:"};
const char* const kDeletions[] = {"deleteBackward:", "deleteForward:", "deleteWordBackward:", "deleteWordForward:"};
// The suffix includes the final colon, so ExtendedMovement has to add one again after cutting it
// off.
constexpr std::string_view kExtending = "AndModifySelection:";

bool IsMovement(std::string_view sel)
{
    for (const char* m : kMovements)
        if (sel == m)
            return true;
    return false;
}

/** The movement an extending selector extends ("moveLeftAndModifySelection:" → "moveLeft:"), or empty. */
std::string ExtendedMovement(std::string_view sel)
{
    // The size test comes first because the subtraction is unsigned; a selector consisting of the
    // suffix alone extends nothing and gives an empty string.
    if (sel.size() <= kExtending.size() || sel.substr(sel.size() - kExtending.size()) != kExtending)
        return {};
    std::string base(sel.substr(0, sel.size() - kExtending.size()));
    base += ':';
    return IsMovement(base) ? base : std::string();
}

bool IsDeletion(std::string_view sel)
{
    for (const char* d : kDeletions)
        if (sel == d)
            return true;
    return false;
}

// Gives one entry per character, so an index into the result is the same kind of number as
// selStart_, and Destination can step through it directly. A stray byte still moves the loop
// forward, since j starts at i + 1.
std::vector<char32_t> CodePoints(const std::string& s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();)
    {
        std::size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80)
            ++j;
        out.push_back(FirstCodePoint(s.substr(i, j - i)));
        i = j;
    }
    return out;
}

// Everything from 0x80 upwards counts as part of a word, so accented letters do not break one. An
// underscore or apostrophe does: "don't" is two words, "don" and "t".
bool IsWordCharacter(char32_t c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// Maps a key to the selector of an editing action, or null when the key means text or is left to
// others. It changes nothing and does not ask whether the action is possible now; KeyDown and
// DoCommandBySelector do that. The results are string literals, so the pointers stay valid.
const char* FieldEditor::ActionForKey(const Event& e)
{
    const ModifierFlags mods = e.modifierFlags & (kShiftKeyMask | kCommandKeyMask | kControlKeyMask | kAlternateKeyMask);
    const bool shift = (mods & kShiftKeyMask) != 0;
    const bool command = (mods & kCommandKeyMask) != 0;
    if (mods & (kControlKeyMask | kAlternateKeyMask))
        return nullptr;
    const char32_t c = FirstCodePoint(e.characters.empty() ? e.charactersIgnoringModifiers : e.characters);
    // A movement key: its plain, extending, by-word (or to the end) and both forms.
    auto move = [&](const char* plain, const char* extend, const char* far, const char* farExtend) {
        // Command widens the movement and Shift extends the selection. Left alone gives moveLeft:,
        // with Command moveWordLeft:, and with both moveWordLeftAndModifySelection:.
        return command ? (shift ? farExtend : far) : (shift ? extend : plain);
    };
    // Either the key code or the function-key character is enough, so an event that carries just
    // one of them still works.
    if (e.keyCode == kKeyCodeLeftArrow || c == kLeftArrowFunctionKey)
        return move("moveLeft:", "moveLeftAndModifySelection:", "moveWordLeft:", "moveWordLeftAndModifySelection:");
    if (e.keyCode == kKeyCodeRightArrow || c == kRightArrowFunctionKey)
        return move("moveRight:", "moveRightAndModifySelection:", "moveWordRight:",
                    "moveWordRightAndModifySelection:");
    if (e.keyCode == kKeyCodeUpArrow || c == kUpArrowFunctionKey)
        return move("moveUp:", "moveUpAndModifySelection:", "moveToBeginningOfDocument:",
                    "moveToBeginningOfDocumentAndModifySelection:");
    if (e.keyCode == kKeyCodeDownArrow || c == kDownArrowFunctionKey)
        return move("moveDown:", "moveDownAndModifySelection:", "moveToEndOfDocument:",
                    "moveToEndOfDocumentAndModifySelection:");
    if (e.keyCode == kKeyCodeHome || c == kHomeFunctionKey)
        return move("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:", "moveToBeginningOfDocument:",
                    "moveToBeginningOfDocumentAndModifySelection:");
    if (e.keyCode == kKeyCodeEnd || c == kEndFunctionKey)
        return move("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:", "moveToEndOfDocument:",
                    "moveToEndOfDocumentAndModifySelection:");
    if (e.keyCode == kKeyCodeDelete || c == 0x7f || c == '\b')
        return command ? "deleteWordBackward:" : "deleteBackward:";
    if (e.keyCode == kKeyCodeForwardDelete || c == kDeleteFunctionKey)
        return command ? "deleteWordForward:" : shift ? "cut:" : "deleteForward:";
    // Insert copies with Command alone and pastes with Shift alone; with neither or both it is no
    // action.
    if (c == kInsertFunctionKey)
        return command && !shift ? "copy:" : shift && !command ? "paste:" : nullptr;
    if (!command)
        return nullptr;
    // The characters without modifiers are preferred, because a held modifier can change what the
    // key produces and the letter would not be recognised.
    const std::string& k = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
    if (k == "a" || k == "A")
        return shift ? nullptr : "selectAll:";
    if (k == "c" || k == "C")
        return "copy:";
    if (k == "x" || k == "X")
        return "cut:";
    if (k == "v" || k == "V")
        return "paste:";
    // The Shift flag decides here, not the letter's case, so a capital Z without that flag still
    // undoes.
    if (k == "z" || k == "Z")
        return shift ? "redo:" : "undo:";
    return nullptr;
}

// The end of the selection that stays put while it is extended. The remembered pair counts only
// while it still spans the present selection: anchor 5 and head 2 hold for start 2 and length 3.
// After any other change of selection the start serves as anchor, so code that moves the selection
// need not update the pair.
std::size_t FieldEditor::Anchor() const
{
    const bool held = std::min(anchor_, head_) == selStart_ && std::max(anchor_, head_) - std::min(anchor_, head_) == selLength_;
    return held ? anchor_ : selStart_;
}

// The moving end, judged by the same test as Anchor. The two must agree on it, or an extension
// would mix a remembered end with a computed one.
std::size_t FieldEditor::Head() const
{
    const bool held = std::min(anchor_, head_) == selStart_ && std::max(anchor_, head_) - std::min(anchor_, head_) == selLength_;
    return held ? head_ : selStart_ + selLength_;
}

// Computes where a movement leads without moving anything, so plain movements, extensions and
// deletions can share it. Positions past the end are clamped, and a selector it does not know
// gives back the starting position.
std::size_t FieldEditor::Destination(const Selector& move, std::size_t from) const
{
    const std::vector<char32_t> cps = CodePoints(text_);
    const std::size_t n = cps.size();
    from = std::min(from, n);
    // A line starts just after a newline or at 0, and ends on its newline or at n. Neither helper
    // crosses the newline, so a caret already at the edge stays there.
    auto lineStart = [&](std::size_t at) {
        while (at > 0 && cps[at - 1] != '\n')
            --at;
        return at;
    };
    auto lineEnd = [&](std::size_t at) {
        while (at < n && cps[at] != '\n')
            ++at;
        return at;
    };
    if (move == "moveLeft:")
        return from > 0 ? from - 1 : 0;
    if (move == "moveRight:")
        return std::min(n, from + 1);
    // A secret shows no words: a word movement goes to its end.
    if (move == "moveWordLeft:")
    {
        if (secure_)
            return 0;
        // Separators are skipped before the word, so the caret lands on a word's first letter. In
        // "foo bar  " it goes from 9 over the spaces to 7, then to 4.
        while (from > 0 && !IsWordCharacter(cps[from - 1]))
            --from;
        while (from > 0 && IsWordCharacter(cps[from - 1]))
            --from;
        return from;
    }
    if (move == "moveWordRight:")
    {
        if (secure_)
            return n;
        // The mirror image: it stops behind the word. In "foo bar" it goes from 3 over the space
        // to 4 and on to 7.
        while (from < n && !IsWordCharacter(cps[from]))
            ++from;
        while (from < n && IsWordCharacter(cps[from]))
            ++from;
        return from;
    }
    if (move == "moveToBeginningOfLine:")
        return lineStart(from);
    if (move == "moveToEndOfLine:")
        return lineEnd(from);
    if (move == "moveToBeginningOfDocument:")
        return 0;
    if (move == "moveToEndOfDocument:")
        return n;
    if (move == "moveUp:" || move == "moveDown:")
    {
        // A field has one line: up and down stay where they are.
        if (fieldEditor_)
            return from;
        // The column is counted in characters from the start of the line, and a shorter line
        // limits it. In "abcd\nef\nghij", moving up from 11 has column 3; the line above starts at
        // 5 and ends at 7, so min(5 + 3, 7) gives 7.
        const std::size_t start = lineStart(from), column = from - start;
        if (move == "moveUp:")
        {
            // On the first line moving up goes to the start of the text, and on the last line
            // moving down goes to its end. These tests also keep start - 1 and end + 1 within the
            // text.
            if (start == 0)
                return 0;
            const std::size_t prev = lineStart(start - 1);
            return std::min(prev + column, start - 1);
        }
        const std::size_t end = lineEnd(from);
        if (end == n)
            return n;
        return std::min(end + 1 + column, lineEnd(end + 1));
    }
    return from;
}

// Carries out an editing action if RespondsTo allows it, which is where a deletion in read-only
// text is refused. Perform hands movements and deletions back to this method, and the last line
// passes it just the remaining selectors, so the two do not call each other endlessly.
bool FieldEditor::DoCommandBySelector(const Selector& sel)
{
    if (!RespondsTo(sel))
        return false;
    if (IsMovement(sel))
    {
        // A selection collapses to the end the movement goes towards.
        const bool back = sel == "moveLeft:" || sel == "moveWordLeft:" || sel == "moveUp:";
        std::size_t from = back ? selStart_ : selStart_ + selLength_;
        std::size_t to;
        // With a selection, Left and Right stop at its edge instead of going one character
        // further. For characters 2 to 5 selected, moveRight: gives 5, while moveWordRight:
        // searches onwards from 5.
        if (selLength_ > 0 && (sel == "moveLeft:" || sel == "moveRight:"))
            to = from;
        else
            to = Destination(sel, from);
        SetSelectedRange(to, 0);
        return true;
    }
    if (const std::string base = ExtendedMovement(sel); !base.empty())
    {
        // Both ends are read before the selection changes, since Anchor and Head compare against
        // it, and are stored afterwards for the next extension. From a caret at 3, two steps left
        // select 1 to 3 with the head at 1; a step right then shrinks it to 2 to 3.
        const std::size_t anchor = Anchor(), head = Destination(base, Head());
        SetSelectedRange(std::min(anchor, head), std::max(anchor, head) - std::min(anchor, head));
        anchor_ = anchor;
        head_ = head;
        return true;
    }
    if (IsDeletion(sel))
    {
        // A selection is deleted as it is, whichever deletion was asked for.
        if (selLength_ > 0)
        {
            InsertText("");
            return true;
        }
        const std::size_t at = selStart_;
        // Without a selection, the deletion covers what the matching movement would cross. At the
        // start of the text deleteBackward: gives other equal to at, and Replace drops the empty
        // edit without an undo step.
        const std::size_t other = sel == "deleteBackward:"     ? Destination("moveLeft:", at)
                                  : sel == "deleteForward:"    ? Destination("moveRight:", at)
                                  : sel == "deleteWordBackward:" ? Destination("moveWordLeft:", at)
                                                                 : Destination("moveWordRight:", at);
        Replace(std::min(at, other), std::max(at, other) - std::min(at, other), "", false, false);
        return true;
    }
    return Perform(sel, {static_cast<Responder*>(this)}) != 0;
}

// Keeps an input method's unfinished text apart from text_, so neither the value nor the undo
// history changes while the user composes. Passing an empty string removes it.
void FieldEditor::SetMarkedText(std::string text, std::size_t caret)
{
    if (text == marked_ && caret == markedCaret_)
        return;
    marked_ = std::move(text);
    // The caret is limited by the length of the new marked text, so the text has to be assigned
    // first.
    markedCaret_ = std::min(caret, CountCharacters(marked_));
    NotifySelection();
}

// Answers for the present state, not for the class: copying needs a selection, undoing needs a
// history. The editing selectors are decided here even when the answer is no, without asking View.
bool FieldEditor::RespondsTo(const Selector& sel) const
{
    if (sel == "copy:")
        return !secure_ && selLength_ > 0;
    if (sel == "cut:")
        return !secure_ && editable_ && selLength_ > 0;
    if (sel == "paste:")
        return editable_;
    if (sel == "selectAll:")
        return true;
    if (sel == "undo:")
        return CanUndo();
    if (sel == "redo:")
        return CanRedo();
    if (IsMovement(sel) || !ExtendedMovement(sel).empty())
        return true;
    if (IsDeletion(sel))
        return editable_;
    return View::RespondsTo(sel);
}

std::intptr_t FieldEditor::Perform(const Selector& sel, const Args& args)
{
    if (sel == "copy:")
        return Copy();
    if (sel == "cut:")
        return Cut();
    if (sel == "paste:")
        return Paste();
    // SelectAll is called for its effect and the comma supplies the 1 that reports the action as
    // done.
    if (sel == "selectAll:")
        return SelectAll(), 1;
    if (sel == "undo:")
        return Undo();
    if (sel == "redo:")
        return Redo();
    if (IsMovement(sel) || !ExtendedMovement(sel).empty() || IsDeletion(sel))
        return DoCommandBySelector(sel);
    return View::Perform(sel, args);
}

// The order of the tests matters. Input-method events come first, as their characters are not key
// commands, then editing actions, then line breaks and tabs of a text view, then keys that insert
// nothing. What is left is typed as text.
void FieldEditor::KeyDown(const Event& e)
{
    if (e.subtype == kKeyEventMarkedText)
    {
        // A negative caret is raised to 0 before the cast; as an unsigned number it would be huge
        // and end up at the end of the marked text.
        SetMarkedText(e.characters, static_cast<std::size_t>(std::max(0L, e.data1)));
        return;
    }
    if (e.subtype == kKeyEventCommittedText)
    {
        // What an input method composed is text as it stands, whatever its characters.
        marked_.clear();
        markedCaret_ = 0;
        // Replace redraws and notifies by itself. When nothing is inserted the marked text has
        // still gone, so the selection notice is sent here instead.
        if (editable_ && !e.characters.empty())
            Replace(selStart_, selLength_, e.characters, false, true);
        else
            NotifySelection();
        return;
    }
    if (const char* sel = ActionForKey(e))
    {
        // The client may take the command first (a combo box's open list takes Up and Down).
        if (Send(client_, "fieldEditorDoCommand:", {Selector(sel)}) != 0)
            return;
        // Undo with no text change left belongs to the window, as the Edit menu's Undo does.
        if ((Selector(sel) == "undo:" || Selector(sel) == "redo:") && !RespondsTo(sel))
        {
            Responder::KeyDown(e);
            return;
        }
        // A refused action (copy in a secure field, deleting in a read-only one) is simply not done.
        DoCommandBySelector(sel);
        return;
    }
    const bool isReturn = e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r";
    const bool isTab = e.keyCode == kKeyCodeTab || e.characters == "\t";
    // Applies to a text view, not to a field's editor: Return inserts a newline, and Tab is typed
    // unless it is set to move the focus or Shift is held. With Command or Control both keys go on
    // to the client and the chain.
    if (!fieldEditor_ && editable_ && !(e.modifierFlags & (kCommandKeyMask | kControlKeyMask)) &&
        (isReturn || (isTab && !tabMovesFocus_)) && !(e.modifierFlags & kShiftKeyMask && isTab))
    {
        InsertText(isReturn ? "\n" : "\t");
        return;
    }
    const char32_t first = FirstCodePoint(e.characters);
    const bool control = !e.characters.empty() && static_cast<unsigned char>(e.characters[0]) < 0x20;
    // Keys that type nothing (function keys, page keys) insert nothing: the chain may take them.
    const bool functionKey = first >= kUpArrowFunctionKey && first <= kLastFunctionKey;
    // Alternate is absent from this list, so a character produced with it is inserted like any
    // other. A control byte below 0x20 is held back even when the key code is unknown.
    if (isReturn || isTab || e.keyCode == kKeyCodeEscape || control || functionKey || first == 0x7f ||
        (e.modifierFlags & (kCommandKeyMask | kControlKeyMask)))
    {
        // Ends of editing and commands belong to the client and the chain.
        if (Send(client_, "fieldEditorKeyDown:", {e}) == 0)
            Responder::KeyDown(e);
        return;
    }
    if (editable_ && !e.characters.empty())
        Replace(selStart_, selLength_, e.characters, false, true);
}

// The window is its own first responder until a view takes the keyboard, so keys have a receiver
// from the beginning. It registers with the application as the last step, once its content view
// and links are in place.
Window::Window(Rect contentRect, unsigned styleMask, bool isPanel)
    : number_(App().NextWindowNumber()), styleMask_(styleMask), isPanel_(isPanel),
      className_(isPanel ? "NSPanel" : "NSWindow"), frame_(FrameRectForContentRect(contentRect, styleMask)),
      background_(*Color::Named("windowBackgroundColor")), releasedWhenClosed_(!isPanel),
      firstResponder_(this)
{
    hidesOnDeactivate_ = isPanel;
    content_ = std::make_shared<View>(Rect(0, 0, contentRect.Width(), contentRect.Height()));
    content_->SetNextResponder(this);
    content_->SetWindowRecursive(this);
    App().AddWindow(this);
}

// The delegate goes first, because the observer's closure holds this window's pointer. Views are
// shared and may outlive the window, so their plain pointers back to it are cleared.
// SharedIfExists covers a window destroyed when there is no application.
Window::~Window()
{
    SetDelegate(nullptr);
    DetachToolbar();
    DetachFromParents();
    if (content_)
    {
        content_->SetNextResponder(nullptr);
        content_->SetWindowRecursive(nullptr);
    }
    if (fieldEditor_)
        fieldEditor_->SetWindowRecursive(nullptr);
    if (Application* app = Application::SharedIfExists())
        app->RemoveWindow(this);
}

void Window::DetachFromParents()
{
    if (parent_ != nullptr)
        parent_->RemoveChildWindow(this);
    // Works on a copy, since RemoveChildWindow erases from children_ and would invalidate the
    // loop's iterators.
    for (Window* child : std::vector<Window*>(children_))
        RemoveChildWindow(child);
    // The parent's link is cleared only if it still names this window; by now another sheet may
    // have taken the place.
    if (sheetParent_ != nullptr && sheetParent_->sheet_ == this)
        sheetParent_->sheet_ = nullptr;
    sheetParent_ = nullptr;
    if (sheet_ != nullptr)
        sheet_->sheetParent_ = nullptr;
    sheet_ = nullptr;
}

// The title bar lies above the content and y grows upwards, so the origin stays and just the
// height grows by kTitleBarHeight. A window without a title has equal frame and content.
Rect Window::FrameRectForContentRect(const Rect& content, unsigned styleMask)
{
    if (styleMask & kWindowTitled)
        return Rect(content.origin, Size{content.Width(), content.Height() + kTitleBarHeight});
    return content;
}

Rect Window::ContentRectForFrameRect(const Rect& frame, unsigned styleMask)
{
    // A frame lower than the title bar leaves a content height of 0, not a negative one.
    if (styleMask & kWindowTitled)
        return Rect(frame.origin, Size{frame.Width(), std::max(0.0, frame.Height() - kTitleBarHeight)});
    return frame;
}

void Window::SetStyleMask(unsigned m)
{
    // The content rectangle has to be read while the old mask still applies.
    const Rect content = ContentRect();
    styleMask_ = m;
    // The content keeps its place on the screen; the frame grows or shrinks.
    SetFrame(FrameRectForContentRect(content, m));
}

// The other frame setters end here, so resizing, moving attached windows, notifying and saving
// happen in one place. Setting an equal frame does nothing at all, so listeners do not hear of
// changes that were none.
void Window::SetFrame(const Rect& frame, bool display)
{
    const Rect old = frame_;
    if (old == frame)
        return;
    frame_ = frame;
    if (content_)
        content_->SetFrame(Rect(Point{}, ContentRect().size));
    // The toolbar spans the window's width and sits on top of the content.
    if (toolbar_ && old.size != frame_.size)
        toolbar_->Layout();
    FrameDidChange(old);
    if (display && visible_)
        DisplayIfNeeded();
}

// Runs after frame_ has its new value and compares it with the old one. A change of both place and
// size posts the move first, then the resize. Saving comes last; clearing autosaveName_
// beforehand, as SetFrameFromDescriptor does, suppresses it.
void Window::FrameDidChange(Rect old)
{
    // Attached windows are shifted by the difference and so keep their offset. From (100, 100) to
    // (130, 90) it is (30, -10), which takes a child at (200, 50) to (230, 40). Their own SetFrame
    // passes the shift on to their children.
    const double dx = frame_.origin.x - old.origin.x, dy = frame_.origin.y - old.origin.y;
    if (dx != 0 || dy != 0)
    {
        // Child windows move with their parent, and so does an attached sheet.
        for (Window* child : children_)
            child->SetFrameOrigin({child->frame_.origin.x + dx, child->frame_.origin.y + dy});
        if (sheet_ != nullptr)
            sheet_->SetFrameOrigin({sheet_->frame_.origin.x + dx, sheet_->frame_.origin.y + dy});
        PostNotification(kWindowDidMoveNotification);
    }
    if (old.size != frame_.size)
        PostNotification(kWindowDidResizeNotification);
    if (!autosaveName_.empty())
        SaveFrameUsingName(autosaveName_);
}

void Window::SetFrameOrigin(Point p)
{
    SetFrame(Rect(p, frame_.size));
}

void Window::SetFrameTopLeftPoint(Point p)
{
    // The origin is the lower left corner, so a top edge at 500 with a height of 200 puts it at y
    // 300.
    SetFrame(Rect(Point{p.x, p.y - frame_.Height()}, frame_.size));
}

void Window::SetContentSize(Size s)
{
    const Rect content = ContentRect();
    // The top edge stays where it is, as the user sees the window.
    const Rect next = FrameRectForContentRect(Rect(Point{content.MinX(), content.MaxY() - s.height}, s), styleMask_);
    SetFrame(next);
}

void Window::Center()
{
    const Rect visible = App().ScreenForRect(frame_).visibleFrame;
    const double x = visible.MinX() + std::floor((visible.Width() - frame_.Width()) / 2);
    // Somewhat above the middle: a third of the free space above, two thirds below.
    const double y = visible.MinY() + std::floor((visible.Height() - frame_.Height()) * 2 / 3);
    SetFrameOrigin({x, y});
}

Point Window::MouseLocationOutsideOfEventStream() const
{
    return ConvertPointFromScreen(Event::MouseLocation());
}

// A visible window is ordered again so that the new level takes effect; a hidden one just keeps
// the number until it is shown.
void Window::SetLevel(int level)
{
    level_ = level;
    if (visible_)
        App().OrderWindow(this, WindowOrdering::Above, nullptr);
}

// Swaps the root of the view tree. The old view is unlinked first, as others may still hold it,
// and a null argument gives an empty view so that the window keeps a content view.
void Window::SetContentView(std::shared_ptr<View> v)
{
    if (content_)
    {
        content_->SetNextResponder(nullptr);
        content_->SetWindowRecursive(nullptr);
    }
    content_ = std::move(v);
    if (!content_)
        content_ = std::make_shared<View>();
    // The view leaves any tree it was in before it becomes the root here, because its next
    // responder is now the window and not a superview.
    content_->RemoveFromSuperview();
    content_->SetFrame(Rect(Point{}, ContentRect().size));
    content_->SetNextResponder(this);
    content_->SetWindowRecursive(this);
    content_->SetNeedsDisplay(true);
}

void Window::Miniaturize()
{
    if (miniaturized_)
        return;
    // The flag changes before ordering and notifying, so code called from either sees the new
    // state. The test above makes a repeated call harmless and posts nothing twice.
    miniaturized_ = true;
    App().OrderWindow(this, WindowOrdering::Out, nullptr);
    PostNotification(kWindowDidMiniaturizeNotification);
}

void Window::Deminiaturize()
{
    if (!miniaturized_)
        return;
    miniaturized_ = false;
    App().OrderWindow(this, WindowOrdering::Above, nullptr);
    PostNotification(kWindowDidDeminiaturizeNotification);
}

void Window::OrderFront()
{
    App().OrderWindow(this, WindowOrdering::Above, nullptr);
}

void Window::OrderBack()
{
    App().OrderWindow(this, WindowOrdering::Below, nullptr);
}

void Window::OrderOut()
{
    App().OrderWindow(this, WindowOrdering::Out, nullptr);
}

void Window::OrderWindow(WindowOrdering place, const Window* relativeTo)
{
    App().OrderWindow(this, place, relativeTo);
}

void Window::MakeKeyAndOrderFront()
{
    OrderFront();
    MakeKeyWindow();
    if (CanBecomeMainWindow())
        MakeMainWindow();
}

void Window::MakeKeyWindow()
{
    if (CanBecomeKeyWindow())
        App().SetKeyWindow(this);
}

void Window::MakeMainWindow()
{
    if (CanBecomeMainWindow())
        App().SetMainWindow(this);
}

// The application names one key window, but its optional rule may count others as key too. Callers
// should therefore not assume that just one window answers true.
bool Window::IsKeyWindow() const
{
    const Application& app = App();
    if (app.KeyWindow() == this)
        return true;
    return app.GetKeyWindowRule() && app.GetKeyWindowRule()(*this);
}

bool Window::IsMainWindow() const
{
    return App().MainWindow() == this;
}

// An explicit setting wins over the style. Without one, a window needs a title bar or a resizable
// edge to take the keyboard.
bool Window::CanBecomeKeyWindow() const
{
    if (canBecomeKey_)
        return *canBecomeKey_;
    return (styleMask_ & (kWindowTitled | kWindowResizable)) != 0;
}

bool Window::CanBecomeMainWindow() const
{
    if (canBecomeMain_)
        return *canBecomeMain_;
    // Stricter than the rule for the key window: panels and sheets can take the keyboard without
    // becoming the main window.
    return !isPanel_ && (styleMask_ & (kWindowTitled | kWindowResizable)) != 0 && !IsSheet();
}

// Does nothing for a window that is closed and off the screen, though one shown again after
// closing can be closed again. The notice goes out while the window is still in place, and no
// member is used after NotifyClosed.
void Window::Close()
{
    if (closed_ && !visible_)
        return;
    PostNotification(kWindowWillCloseNotification);
    OrderOut();
    closed_ = true;
    App().NotifyClosed(this);
}

// The polite form of Close: the delegate may refuse. Calling Close directly skips that question.
void Window::PerformClose()
{
    if (delegate_ != nullptr && !delegate_->WindowShouldClose(*this))
        return;
    Close();
}

// Links the two windows without owning either. The child leaves its former parent first, so it
// stands in one children_ list at a time. It is ordered next to the parent only if that is
// visible, and any place other than Below counts as above.
void Window::AddChildWindow(Window* child, WindowOrdering place)
{
    if (child == nullptr || child == this || child->parent_ == this)
        return;
    if (child->parent_ != nullptr)
        child->parent_->RemoveChildWindow(child);
    child->parent_ = this;
    children_.push_back(child);
    if (visible_)
        App().OrderWindow(child, place == WindowOrdering::Below ? WindowOrdering::Below : WindowOrdering::Above,
                          this);
}

// Ignores a window that is not a child of this one. The child stays where it is on the screen;
// just the link goes.
void Window::RemoveChildWindow(Window* child)
{
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return;
    children_.erase(it);
    child->parent_ = nullptr;
}

// Old observers are removed before new ones are added, or a replaced delegate's registration would
// deliver notices twice. The closure reads delegate_ when a notice arrives instead of capturing d,
// and passing null leaves no observer behind.
void Window::SetDelegate(WindowDelegate* d)
{
    for (ObserverToken t : delegateTokens_)
        NotificationCenter::Default().RemoveObserver(t);
    delegateTokens_.clear();
    delegate_ = d;
    if (d != nullptr)
        delegateTokens_.push_back(NotificationCenter::Default().AddObserver(
            "", this, [this](const Notification& n) {
                if (delegate_ != nullptr)
                    delegate_->WindowNotification(n.name, *this);
            }));
}

void Window::PostNotification(const std::string& name)
{
    NotificationCenter::Default().Post(name, this);
}

bool Window::MakeFirstResponder(Responder* r)
{
    return ChangeFirstResponder(r, true);
}

// Hands the keyboard from one responder to another. If the present one refuses to resign, nothing
// changes. If it resigned but the new one declines, the window itself takes over, as the old one
// has already given up; both cases return false. With askAccepts false the caller has made its own
// check.
bool Window::ChangeFirstResponder(Responder* r, bool askAccepts)
{
    if (r == nullptr)
        r = this;
    if (r == firstResponder_)
        return true;
    if (firstResponder_ != nullptr && !firstResponder_->ResignFirstResponder())
        return false;
    Responder* old = firstResponder_;
    const bool taken = r == this || ((!askAccepts || r->AcceptsFirstResponder()) && r->BecomeFirstResponder());
    firstResponder_ = taken ? r : this;
    // Views that draw the keyboard's place redraw, here and in the realisation.
    for (Responder* changed : {old, firstResponder_})
        if (auto* v = dynamic_cast<View*>(changed))
        {
            v->SetNeedsDisplay(true);
            NotifyRealisation(*v, "focus");
        }
    return taken;
}

// Lists the Tab stops with each view before its subviews, toolbar items after the content. A
// hidden view drops out together with everything below it.
std::vector<View*> Window::KeyViewLoop() const
{
    std::vector<View*> out;
    std::vector<View*> stack = RootViews();
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty())
    {
        View* v = stack.back();
        stack.pop_back();
        if (v == nullptr || v->IsHidden())
            continue;
        if (v->CanBecomeKeyView())
            out.push_back(v);
        // The stack gives back the last entry first, so subviews are pushed in reverse. For A
        // holding a1, followed by B, the order is A, a1, B.
        for (auto it = v->Subviews().rbegin(); it != v->Subviews().rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

View* Window::FirstKeyControl() const
{
    // Views of the programs' own that take keys are left alone: only controls are asked.
    std::vector<View*> stack = RootViews();
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty())
    {
        View* v = stack.back();
        stack.pop_back();
        if (v == nullptr || v->IsHidden())
            continue;
        // A text that is only shown (selectable to be copied) is a stop of the loop, but the window
        // does not open with it selected: the keyboard goes to the first control that takes input.
        auto* shown = dynamic_cast<TextField*>(v);
        if ((dynamic_cast<Control*>(v) != nullptr || dynamic_cast<FieldEditor*>(v) != nullptr) && v->CanBecomeKeyView() &&
            (shown == nullptr || shown->IsEditable()))
            return v;
        for (auto it = v->Subviews().rbegin(); it != v->Subviews().rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

bool Window::SelectKeyView(View* v)
{
    if (v == nullptr || v->GetWindow() != this || v->IsHiddenOrHasHiddenAncestor() || !v->CanBecomeKeyView())
        return false;
    // CanBecomeKeyView has just decided, and a view may answer it differently from
    // AcceptsFirstResponder, so that question is not asked again.
    return ChangeFirstResponder(v, false);
}

bool Window::SelectKeyViewFollowing(View* from, bool backwards)
{
    const std::vector<View*> loop = KeyViewLoop();
    if (loop.empty())
        return false;
    auto it = std::find(loop.begin(), loop.end(), from);
    std::size_t i;
    // A responder outside the loop, such as the window itself or a null view, enters it at the
    // first stop, or at the last one when going backwards.
    if (it == loop.end())
        i = backwards ? loop.size() - 1 : 0;
    else
    {
        const std::size_t at = static_cast<std::size_t>(it - loop.begin());
        // Adding the size before subtracting keeps the unsigned index from wrapping: going back
        // from 0 in a loop of four gives (0 + 4 - 1) % 4 = 3.
        i = backwards ? (at + loop.size() - 1) % loop.size() : (at + 1) % loop.size();
    }
    return SelectKeyView(loop[i]);
}

bool Window::SelectNextKeyView()
{
    return SelectKeyViewFollowing(dynamic_cast<View*>(firstResponder_), false);
}

bool Window::SelectPreviousKeyView()
{
    return SelectKeyViewFollowing(dynamic_cast<View*>(firstResponder_), true);
}

// The window keeps one editor and makes it on first request. It is told its window here because it
// is created without a superview. Without create the result may be null.
FieldEditor* Window::GetFieldEditor(bool create)
{
    if (!fieldEditor_ && create)
    {
        fieldEditor_ = std::make_shared<FieldEditor>();
        fieldEditor_->SetWindowRecursive(this);
    }
    return fieldEditor_.get();
}

// Handles keys that came up the chain untaken, in order of precedence: default and cancel buttons,
// the focused button, the delegate's cancel, undo, then Tab. Each step returns when it acts, so
// one key has one effect. Most steps ask for kKeyEventTyped, which keeps input-method text from
// triggering them.
void Window::KeyDown(const Event& e)
{
    const bool plain = (e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask)) == 0;
    const bool ends = e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.keyCode == kKeyCodeEscape ||
                      e.characters == "\r" || e.characters == "\x1b";
    if (plain && ends && PerformKeyEquivalentInViews(e))
        return;
    // Return that no default button took presses the button with the keyboard, as Space does.
    const bool isReturn = e.keyCode == kKeyCodeReturn || e.keyCode == kKeyCodeEnter || e.characters == "\r";
    if (plain && isReturn && e.subtype == kKeyEventTyped)
        if (auto* button = dynamic_cast<Button*>(firstResponder_);
            button != nullptr && button->IsEnabled() && !button->IsHiddenOrHasHiddenAncestor())
        {
            button->PerformClick();
            return;
        }
    // Escape that no cancel button took asks the window's delegate to cancel, when it can.
    const bool isEscape = e.keyCode == kKeyCodeEscape || e.characters == "\x1b";
    if (plain && isEscape && e.subtype == kKeyEventTyped && delegate_ != nullptr &&
        delegate_->RespondsTo("cancelOperation:"))
    {
        delegate_->Perform("cancelOperation:");
        return;
    }
    // Ctrl+Z and Ctrl+Shift+Z that no view took act on the window's undo manager.
    if ((e.modifierFlags & (kCommandKeyMask | kControlKeyMask | kAlternateKeyMask)) == kCommandKeyMask &&
        e.subtype == kKeyEventTyped)
    {
        const std::string& k = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
        if (k == "z" || k == "Z")
        {
            const bool redo = (e.modifierFlags & kShiftKeyMask) != 0 || k == "Z";
            // The member is tested instead of calling GetUndoManager, so a key press does not
            // create a manager. The key counts as handled even when there is nothing to undo.
            if (undoManager_)
                redo ? undoManager_->Redo() : undoManager_->Undo();
            return;
        }
    }
    const bool tab = e.keyCode == kKeyCodeTab || e.characters == "\t" || e.characters == "\x19";
    // With Command (Control on a PC keyboard) Tab leaves a text view, where a plain Tab is typed.
    if (tab && !(e.modifierFlags & kAlternateKeyMask) && e.subtype == kKeyEventTyped)
    {
        // The character 0x19 goes backwards even without the Shift flag, as Shift and Tab do.
        if ((e.modifierFlags & kShiftKeyMask) || e.characters == "\x19")
            SelectPreviousKeyView();
        else
            SelectNextKeyView();
        return;
    }
    Responder::KeyDown(e);
}

UndoManager& Window::GetUndoManager()
{
    if (!undoManager_)
        undoManager_ = std::make_unique<UndoManager>();
    return *undoManager_;
}

// Claims undo and redo only while the manager has something to do. Perform repeats the same
// conditions, so both methods must be changed together.
bool Window::RespondsTo(const Selector& sel) const
{
    if (sel == "undo:" && undoManager_ && undoManager_->CanUndo())
        return true;
    if (sel == "redo:" && undoManager_ && undoManager_->CanRedo())
        return true;
    return Responder::RespondsTo(sel);
}

std::intptr_t Window::Perform(const Selector& sel, const Args& args)
{
    if (sel == "undo:" && undoManager_ && undoManager_->CanUndo())
        return undoManager_->Undo();
    if (sel == "redo:" && undoManager_ && undoManager_->CanRedo())
        return undoManager_->Redo();
    return Responder::Perform(sel, args);
}

// The content comes before the toolbar, which decides the order of Tab stops, hit testing and key
// equivalents. An invisible toolbar is left out and so receives none of them.
std::vector<View*> Window::RootViews() const
{
    std::vector<View*> roots{content_.get()};
    if (toolbar_ && toolbar_->IsVisible())
        roots.push_back(toolbar_->ItemsView());
    return roots;
}

// HitTest expects a point in the superview's coordinates, which for a root view are the window's
// own, so no conversion is needed.
View* Window::ViewAtPoint(Point inWindow) const
{
    for (View* root : RootViews())
        if (View* hit = root != nullptr ? root->HitTest(inWindow) : nullptr)
            return hit;
    return nullptr;
}

// Offers the key to visible views in the order of KeyViewLoop and stops at the first taker, so
// with two candidates the earlier one in the tree wins.
bool Window::PerformKeyEquivalentInViews(const Event& e)
{
    std::vector<View*> stack = RootViews();
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty())
    {
        View* v = stack.back();
        stack.pop_back();
        if (v == nullptr || v->IsHidden())
            continue;
        if (v->PerformKeyEquivalent(e))
            return true;
        for (auto it = v->Subviews().rbegin(); it != v->Subviews().rend(); ++it)
            stack.push_back(it->get());
    }
    return false;
}

void Window::SendEvent(const Event& e)
{
    // Releases, drags and moves still pass, so a press that began before the sheet appeared can
    // come to its end.
    if (sheet_ != nullptr && (e.IsMouseDown() || e.IsKey() || e.type == EventType::ScrollWheel))
        return; // the window waits for its sheet
    if (ignoresMouse_ && (e.IsMouseDown() || e.IsMouseUp() || e.IsMouseDrag()))
        return;
    // The number indexes pressedView_, so buttons beyond the third share the last slot.
    const int button = std::clamp(e.buttonNumber, 0, 2);
    switch (e.type)
    {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown: {
        View* hit = ViewAtPoint(e.locationInWindow);
        if (hit == nullptr)
            return;
        if (e.type == EventType::LeftMouseDown && !IsKeyWindow() && CanBecomeKeyWindow() &&
            !becomesKeyOnlyIfNeeded_)
        {
            // When the click is used up here, no pressed view is recorded, so its release does not
            // reach this view by itself.
            MakeKeyWindow();
            // The click that activates the window only reaches views that ask for it.
            if (!hit->AcceptsFirstMouse(e))
                return;
        }
        // The focus moves before the press is delivered, so the view handles the click with the
        // keyboard already its own. The result is ignored: the click goes through even if the old
        // responder refuses to let go.
        if (e.type == EventType::LeftMouseDown && hit != firstResponder_ && hit->AcceptsFirstResponder())
            ChangeFirstResponder(hit, false);
        // Recorded before dispatching, because the handler may start a drag and call
        // ReleasePressToDrag, whose reset would otherwise be overwritten. The weak pointer does
        // not keep a removed view alive.
        pressedView_[button] = hit->weak_from_this();
        hit->DispatchInput(e);
        return;
    }
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
    case EventType::LeftMouseDragged:
    case EventType::RightMouseDragged:
    case EventType::OtherMouseDragged: {
        // Releases and drags go to the view that took the press, wherever the mouse is now.
        std::shared_ptr<View> pressed = pressedView_[button].lock();
        if (e.IsMouseUp())
            pressedView_[button].reset();
        if (pressed && pressed->GetWindow() == this)
            pressed->DispatchInput(e);
        // The pointer also crosses tracking areas and cursor rectangles while a button is held.
        if (e.IsMouseDrag())
            RouteMouseMoved(e);
        return;
    }
    case EventType::MouseMoved:
        RouteMouseMoved(e);
        if (acceptsMouseMoved_ && firstResponder_ != nullptr)
            firstResponder_->MouseMoved(e);
        return;
    case EventType::MouseEntered:
    case EventType::MouseExited:
        if (e.trackingArea != nullptr && e.trackingArea->Owner() != nullptr)
            e.trackingArea->Owner()->DispatchInput(e);
        return;
    case EventType::ScrollWheel: {
        // Scrolling goes to the view under the pointer, not to the one with the keyboard.
        View* hit = ViewAtPoint(e.locationInWindow);
        if (hit != nullptr)
            hit->ScrollWheel(e);
        return;
    }
    case EventType::KeyDown:
    case EventType::KeyUp:
    case EventType::FlagsChanged:
        if (firstResponder_ != nullptr)
            firstResponder_->DispatchInput(e);
        return;
    default:
        return;
    }
}

// Forgets the pressed view so that later drags and the release no longer go to it.
void Window::ReleasePressToDrag(int button)
{
    pressedView_[std::clamp(button, 0, 2)].reset();
}

// Areas that have been destroyed are skipped. The plain pointers returned do not keep an area
// alive, so they are for immediate use.
std::vector<TrackingArea*> Window::AreasInside() const
{
    std::vector<TrackingArea*> out;
    for (const auto& weak : inside_)
        if (auto a = weak.lock())
            out.push_back(a.get());
    return out;
}

// Finds the areas now under the pointer, compares them with those of the last call and tells the
// owners about the difference, then sets the cursor. For areas A and B before and B and C now, A
// hears an exit and C an entry, while B hears at most the move.
void Window::RouteMouseMoved(const Event& e)
{
    std::vector<std::shared_ptr<TrackingArea>> now;
    std::vector<View*> order{content_.get()};
    // Depth first, superviews before subviews, back to front.
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        // The list grows while it is walked, one level of the tree after another, so it is
        // indexed; push_back could invalidate an iterator. A hidden view is skipped before its
        // subviews are added.
        View* v = order[i];
        if (v == nullptr || v->IsHidden())
            continue;
        const Point p = v->ConvertPointFromView(e.locationInWindow, nullptr);
        for (const auto& area : v->TrackingAreas())
        {
            // An area tied to the visible rectangle ignores its stored one and so follows
            // scrolling and resizing by itself.
            const Rect r = (area->Options() & kTrackingInVisibleRect) ? v->VisibleRect() : area->GetRect();
            if (r.Contains(p))
                now.push_back(area);
        }
        for (const auto& sub : v->Subviews())
            order.push_back(sub.get());
    }
    auto contains = [](const auto& list, const TrackingArea* a) {
        return std::any_of(list.begin(), list.end(), [&](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::weak_ptr<TrackingArea>>)
                return x.lock().get() == a;
            else
                return x.get() == a;
        });
    };
    // Strong pointers keep the areas alive while owners are called, even if a handler removes one.
    // The new set is stored before any owner hears of it, so a handler that asks AreasInside gets
    // the present state.
    std::vector<std::shared_ptr<TrackingArea>> was;
    for (const auto& weak : inside_)
        if (auto a = weak.lock())
            was.push_back(a);
    inside_.clear();
    for (const auto& a : now)
        inside_.push_back(a);
    Event crossing = e;
    for (const auto& a : was)
        if (!contains(now, a.get()) && (a->Options() & kTrackingMouseEnteredAndExited) && a->Owner())
        {
            crossing.type = EventType::MouseExited;
            crossing.trackingArea = a.get();
            a->Owner()->MouseExited(crossing);
        }
    for (const auto& a : now)
        if (!contains(was, a.get()) && (a->Options() & kTrackingMouseEnteredAndExited) && a->Owner())
        {
            crossing.type = EventType::MouseEntered;
            crossing.trackingArea = a.get();
            a->Owner()->MouseEntered(crossing);
        }
    // A drag reports entries and exits above, but no moves.
    if (e.type == EventType::MouseMoved)
        for (const auto& a : now)
            if ((a->Options() & kTrackingMouseMoved) && a->Owner())
                a->Owner()->MouseMoved(e);
    UpdateCursor(e.locationInWindow);
}

void Window::UpdateCursor(Point inWindow)
{
    std::vector<View*> order{content_.get()};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const auto& sub : order[i]->Subviews())
            order.push_back(sub.get());
    // Rectangles are rebuilt only after they were marked invalid. Hidden views are emptied too but
    // not asked for new ones, so they leave no old rectangles behind.
    if (!cursorRectsValid_)
    {
        for (View* v : order)
        {
            v->DiscardCursorRects();
            if (!v->IsHiddenOrHasHiddenAncestor())
                v->ResetCursorRects();
        }
        cursorRectsValid_ = true;
    }
    // The last one found lies deepest and frontmost.
    std::shared_ptr<Cursor> chosen;
    for (View* v : order)
    {
        if (v->IsHiddenOrHasHiddenAncestor())
            continue;
        const Point p = v->ConvertPointFromView(inWindow, nullptr);
        for (const auto& [r, cursor] : v->CursorRects())
            if (r.Intersection(v->VisibleRect()).Contains(p))
                chosen = cursor;
    }
    (chosen ? *chosen : *Cursor::Arrow()).Set();
}

// Draws the whole content tree whether or not it is dirty. Saving and restoring the state confines
// the content's transform to this call, and clearDirty decides whether the drawing counts as a
// refresh.
void Window::DrawContent(GraphicsContext& ctx, bool clearDirty)
{
    if (!content_)
        return;
    ctx.SaveState();
    ctx.Concat(content_->TransformToSuperview());
    content_->DrawTree(content_->Bounds(), ctx, false, clearDirty);
    ctx.RestoreState();
}

// Records the window anew in full. The context is pushed because calls such as
// BezierPath::FillRect take no context argument and need a current one; every push here has its
// pop.
void Window::Display()
{
    lastDisplay_ = DisplayList();
    GraphicsContext ctx(lastDisplay_);
    GraphicsContext::Push(ctx);
    ctx.SetFillColor(background_);
    BezierPath::FillRect(Rect(Point{}, ContentRect().size));
    DrawContent(ctx, true);
    GraphicsContext::Pop();
    ++displayCount_;
}

// Records only dirty parts and clears their marks, so the new list is an update to what was drawn
// before and has no background fill. When nothing is dirty, the previous list and the count stay
// as they are.
void Window::DisplayIfNeeded()
{
    if (!content_ || !content_->NeedsDisplayDeep())
        return;
    lastDisplay_ = DisplayList();
    GraphicsContext ctx(lastDisplay_);
    GraphicsContext::Push(ctx);
    ctx.Concat(content_->TransformToSuperview());
    content_->DrawTree(Rect(), ctx, true, true);
    GraphicsContext::Pop();
    ++displayCount_;
}

// Covers the whole frame, title bar included, and leaves the window's state alone: the dirty marks
// stay for the next real drawing, and neither lastDisplay_ nor the count changes.
std::shared_ptr<Image> Window::Snapshot()
{
    auto list = std::make_shared<DisplayList>();
    GraphicsContext ctx(*list);
    GraphicsContext::Push(ctx);
    ctx.SetFillColor(background_);
    BezierPath::FillRect(Rect(Point{}, frame_.size));
    if (styleMask_ & kWindowTitled)
        ctx.DrawText(title_, Rect(0, frame_.Height() - kTitleBarHeight, frame_.Width(), kTitleBarHeight),
                     Font::SystemFont(13), Color::Black());
    DrawContent(ctx, false);
    GraphicsContext::Pop();
    auto image = std::make_shared<Image>(frame_.size);
    image->SetPicture(std::move(list));
    return image;
}

// Returns false only if another window holds the name. Otherwise a usable saved frame is applied
// at once, and if there is none the present frame is stored as the first entry. An empty name
// turns saving off.
bool Window::SetFrameAutosaveName(const std::string& name)
{
    if (!name.empty())
        for (Window* w : App().Windows())
            if (w != this && w->autosaveName_ == name)
                return false; // one window per name in a process
    autosaveName_ = name;
    if (name.empty())
        return true;
    FrameStore* store = App().GetFrameStore();
    if (store != nullptr)
    {
        if (auto saved = store->LoadFrame(name); saved && SetFrameFromDescriptor(*saved))
            return true;
        SaveFrameUsingName(name);
    }
    return true;
}

// Writes eight rounded numbers: the frame's x, y, width and height, then the same for the visible
// part of its screen. A window of 400 by 300 at (100, 200) may give "100 200 400 300 0 0 1440 900
// ".
std::string Window::FrameDescriptor() const
{
    const Rect s = App().ScreenForRect(frame_).visibleFrame;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%ld %ld %ld %ld %ld %ld %ld %ld ", std::lround(frame_.MinX()),
                  std::lround(frame_.MinY()), std::lround(frame_.Width()), std::lround(frame_.Height()),
                  std::lround(s.MinX()), std::lround(s.MinY()), std::lround(s.Width()), std::lround(s.Height()));
    return buf;
}

// Checks the whole text before changing anything, so a malformed descriptor leaves the window as
// it was. Four numbers are enough; the screen's four are checked if present but do not influence
// the frame.
bool Window::SetFrameFromDescriptor(const std::string& descriptor)
{
    std::istringstream in(descriptor);
    double v[8];
    int n = 0;
    std::string token;
    while (in >> token)
    {
        // Every word must be a whole number of its own; anything else makes the descriptor malformed.
        char* end = nullptr;
        const double d = std::strtod(token.c_str(), &end);
        // The count is tested before the value is stored, so a ninth word is refused instead of
        // written past the array. For "12px" strtod stops at the "p", short of the end, and the
        // text is rejected.
        if (n == 8 || end != token.c_str() + token.size())
            return false;
        v[n++] = d;
    }
    if (n != 4 && n != 8)
        return false;
    // strtod also accepts words such as "inf" and "nan", which no frame can use.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    if (!(v[2] > 0) || !(v[3] > 0))
        return false;
    Rect r(v[0], v[1], std::clamp(v[2], minSize_.width, maxSize_.width),
           std::clamp(v[3], minSize_.height, maxSize_.height));
    // A frame saved on a screen that is gone comes back on the main screen.
    bool onScreen = false;
    for (const Screen& s : App().Screens())
        onScreen = onScreen || s.visibleFrame.Intersects(r);
    if (!onScreen && !App().Screens().empty())
    {
        const Rect vis = App().Screens().front().visibleFrame;
        // The window goes to the top left corner. On a visible area of 1440 by 900 at the origin,
        // a height of 300 gives (0, 600).
        r.origin = {vis.MinX(), vis.MaxY() - r.Height()};
    }
    const std::string keep = autosaveName_;
    autosaveName_.clear(); // taking a saved frame does not save it again
    SetFrame(r);
    autosaveName_ = keep;
    return true;
}

// Does nothing without a store or a name, so callers need not check for either.
void Window::SaveFrameUsingName(const std::string& name) const
{
    if (FrameStore* store = App().GetFrameStore(); store != nullptr && !name.empty())
        store->SaveFrame(name, FrameDescriptor());
}

} // namespace platform::ui
