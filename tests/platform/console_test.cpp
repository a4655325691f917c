/*
 * Checks the rows the console builds, by writing to a captured console and comparing what came
 * out. Cells gather in a pending row that can still be overwritten; a line feed or a flush sends
 * it, after which later writes carry on behind the bytes already sent. Columns count from 1, and
 * the cursor names the next cell to be written. Several tests compare a terminal with a pipe, as
 * wrapping, name text and the handling of answers differ between them.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_console.h"

namespace kesto {
namespace {

using test::CapturedConsole;

// Gives a captured console that stands for a terminal on standard output.
void make_terminal(CapturedConsole& c) { c.console().output_terminal = true; }

TEST(Console, RowEndsAtLineFeedAndWrapsAfterColumn80OnATerminal) {
    CapturedConsole c;
    make_terminal(c);
    console_write(c.console(), "ab\n");
    // The 80 cells fill the row without a line end; only the x, which would need column 81, brings
    // the wrap. It lands in column 1, so the cursor ends at 2.
    console_write(c.console(), std::string(80, '=') + "x");
    EXPECT_EQ(c.out(), "ab\n" + std::string(80, '=') + "\nx");
    EXPECT_EQ(c.console().cursor, 2);
}

TEST(Console, InAPipeARowGrowsPastColumn80AndKeepsItsColumnRules) {
    CapturedConsole c;
    console_write(c.console(), std::string(78, '.') + "abcdef");
    console_move_to_column(c.console(), 3);  // back into the row
    console_write(c.console(), "X");
    console_move_to_column(c.console(), 81);  // out of reach: no effect
    console_write(c.console(), "Y");
    // X and Y took columns 3 and 4, so the cursor stands at 5 and the next row gets four blanks
    // before the z, however long the row above was.
    console_bare_line_feed(c.console());
    console_write(c.console(), "z\n");
    EXPECT_EQ(c.out(), ".." + std::string("XY") + std::string(74, '.') + "abcdef\n" + std::string(4, ' ') + "z\n");
}

TEST(Console, AFillingTextEndsItsRowInAPipeAsTheWrapDoesOnATerminal) {
    for (const bool terminal : {false, true}) {
        CapturedConsole c;
        if (terminal) make_terminal(c);
        console_write_filling_row(c.console(), std::string(80, '='));
        console_write(c.console(), "next");
        // The row already holds "next", so this text ends at column 9.
        console_write_filling_row(c.console(), "short");  // not reaching column 80: no line end
        console_write(c.console(), "\n");
        EXPECT_EQ(c.out(), std::string(80, '=') + "\nnextshort\n") << terminal;
    }
}

TEST(Console, NamesLoseTheirControlBytesOnlyOnATerminal) {
    const std::string hostile = "A\r\x1b[2K\x1b[1A\x7f\tB\xe9";
    CapturedConsole terminal;
    make_terminal(terminal);
    // Each control byte, tab and 0x7f included, becomes one question mark, so the length stays the
    // same; 0xe9 passes unchanged.
    EXPECT_EQ(console_name_text(terminal.console(), hostile), "A??[2K?[1A??B\xe9");
    CapturedConsole pipe;
    EXPECT_EQ(console_name_text(pipe.console(), hostile), hostile);
}

TEST(Console, ColumnMovesPadWithBlanksAndOverwriteBackwards) {
    CapturedConsole c;
    console_write(c.console(), "abcdef");
    console_move_to_column(c.console(), 3);
    console_write(c.console(), "X");
    // X left the cursor at 4 and the row reaches column 6, so only columns 7 to 9 are padded; d, e
    // and f stay.
    console_move_to_column(c.console(), 10);
    console_write(c.console(), "Y");
    console_move_to_column(c.console(), 81);  // out of reach: no effect
    console_write(c.console(), "Z\n");
    EXPECT_EQ(c.out(), "abXdef   YZ\n");
}

TEST(Console, BareLineFeedKeepsTheColumn) {
    CapturedConsole c;
    console_write(c.console(), "abc");
    console_bare_line_feed(c.console());
    console_write(c.console(), "d\n");
    EXPECT_EQ(c.out(), "abc\n   d\n");
}

// Blanks owed to a move alone are not sent unless a cell is written behind them.
TEST(Console, AnEmptyRowEmitsOnlyItsLineEnd) {
    CapturedConsole c;
    console_move_to_column(c.console(), 40);
    console_write(c.console(), "\n");
    EXPECT_EQ(c.out(), "\n");
}

TEST(Console, FlushSendsThePendingCellsAndLaterBytesFollowThem) {
    CapturedConsole c;
    console_write(c.console(), "Enter:");
    console_flush(c.console());
    EXPECT_EQ(c.raw_out(), "Enter:");
    // The flushed text ends at column 6, so three blanks follow it.
    console_move_to_column(c.console(), 10);
    console_write(c.console(), "z\n");
    EXPECT_EQ(c.out(), "Enter:   z\n");
}

TEST(Console, StandardErrorComesAfterTheFlushedRow) {
    CapturedConsole c;
    console_write(c.console(), "Adding x ");
    console_write_error(c.console(), "..");
    EXPECT_EQ(c.raw_out(), "Adding x ");
    EXPECT_EQ(c.err(), "..");
    EXPECT_EQ(c.console().cursor, 10);  // standard error does not move the cursor
}

TEST(Console, WarningIsPlainWithoutColourAndWrappedOnATerminal) {
    CapturedConsole plain;
    console_write(plain.console(), "  ");
    console_warning(plain.console(), "WARN");
    console_write(plain.console(), "x\n");
    // The warning ends with a bare line feed: WARN fills columns 3 to 6 and x follows in column 7
    // of the next row.
    EXPECT_EQ(plain.out(), "  WARN\n      x\n");

    CapturedConsole colour(true);
    console_warning(colour.console(), "WARN");
    EXPECT_EQ(colour.out(), "\x1b[1;97mWARN\x1b[0m\n");
}

TEST(Console, AnswerFromATerminalStartsANewRow) {
    CapturedConsole terminal(false, true);
    console_write(terminal.console(), "Name:");
    console_flush(terminal.console());
    // The cursor returns to column 1 without a line feed being written; in the piped case below it
    // stays at 6, so the move to 8 adds two blanks.
    console_answer_read(terminal.console());
    console_write(terminal.console(), "ok\n");
    EXPECT_EQ(terminal.out(), "Name:ok\n");
    EXPECT_EQ(terminal.console().cursor, 1);

    CapturedConsole piped;
    console_write(piped.console(), "Name:");
    console_flush(piped.console());
    console_answer_read(piped.console());
    console_move_to_column(piped.console(), 8);
    console_write(piped.console(), "ok\n");
    EXPECT_EQ(piped.out(), "Name:  ok\n");
}

}  // namespace
}  // namespace kesto
