// The interactive help menu: an index and five text pages, chosen by single
// key presses, left with ESC from the index. Where the screen's text is a
// stream of lines, the five pages follow one another instead.
#include "screens/screens.h"
#include "base/console.h"
#include "contract/platform.h"

namespace {

// Outside the range '0' to '5', so one variable can hold either a page or the wish to leave.
const uint8_t KEY_ESC = 27;

// A piece of a page: text written in an attribute.
struct Piece {
    uint8_t attr;
    const char *text;
};

// Writes the pieces in order. N is deduced from the array, so a page can gain or lose pieces
// without a count to keep in step. The attribute of the last piece stays in force afterwards.
template <unsigned N>
void show(const Piece (&pieces)[N]) {
    for (const Piece &p : pieces) {
        con_set_attr(p.attr);
        con_write(p.text);
    }
}

// Rows of a large-letter title, each ending in CR LF; extra_lines more line
// ends follow the last row.
void title(const char *const rows[4], int extra_lines) {
    for (int i = 0; i < 4; ++i) {
        con_write(rows[i]);
        con_write("\r\n");
    }
    // The last row has already ended its own line, so each of these gives one blank line.
    for (int i = 0; i < extra_lines; ++i) con_write("\r\n");
}

// The common head of pages 1 to 4: the name in large letters in cyan.
void zorax_head(int extra_lines) {
    con_set_attr(ATTR_CYAN);
    con_write("\r\n");
    title(big_zorax, extra_lines);
}

// The index ends without a line end, so the cursor rests after the prompt while help_menu() waits
// for a key. A page added here also needs its case in help_menu(), a wider key range there and an
// entry in the stream's list.
void page_index() {
    con_set_attr(ATTR_CYAN);
    con_write("\r\n\r\n\r\n");
    title(big_index, 2);
    static const Piece body[] = {
        {ATTR_WHITE, "HELP MENU\r\n\r\n"},
        {ATTR_YELLOW, "0   -> "}, {ATTR_GREY, "Index (This screen).\r\n"},
        {ATTR_YELLOW, "1   -> "}, {ATTR_GREY, "Help about ZORAX.\r\n"},
        {ATTR_YELLOW, "2   -> "}, {ATTR_GREY, "Help about the command line.\r\n"},
        {ATTR_YELLOW, "3   -> "}, {ATTR_GREY, "Some examples in the ZORAX usage\r\n"},
        {ATTR_YELLOW, "4   -> "}, {ATTR_GREY, "Help about Public Domain.\r\n"},
        {ATTR_YELLOW, "5   -> "}, {ATTR_GREY, "Help about Q.W.S.\r\n"},
        {ATTR_YELLOW, "ESC -> "}, {ATTR_GREY, "Exit the help.\r\n"},
        {ATTR_GREY, "\r\nChoose by pressing the desired "},
        {ATTR_YELLOW, "hot key."},
    };
    show(body);
}

void page_about() {
    // The body opens with a line end of its own, so two blank lines separate the title from the
    // text.
    zorax_head(1);
    static const Piece body[] = {
        {ATTR_YELLOW, "\r\n  ZORAX is a utility for compressing and packing files.\r\n\r\n"},
        {ATTR_GREY,
         "  ZORAX aims to be the fastest utility of its kind. Its compression is\r\n"
         "weaker than that of other products, but its speed is higher than that of\r\n"
         "many of them, and in some cases higher than a plain DOS copy.\r\n"
         "\r\n"
         "  Its development goes on in this order of importance: first the speed,\r\n"
         "then the compression and last the features. Any help in any of these\r\n"
         "three fields is welcome.\r\n"
         "\r\n"
         "  If you find a product that is faster than ZORAX, please write to one of\r\n"
         "the addresses listed under \"Help about Q.W.S.\", telling us its name and\r\n"
         "where to get it. Your letter will be very useful, because it will help\r\n"
         "us in the task of improving ZORAX."},
    };
    show(body);
}

// Fills 23 rows: 6 line ends from the head, 4 around the usage line and 12 in the list put the
// last line on row 23. On a 25-row screen, more than two further lines would scroll the title
// away.
void page_usage() {
    zorax_head(1);
    static const Piece body[] = {
        {ATTR_WHITE, "\r\n\r\n  USAGE:  ZORAX <Command> <Packed_file> <File_names>\r\n\r\n"},
        {ATTR_GREY,
         "  <Command>\r\n"
         "  A             Add files to an archive using the best compression method.\r\n"
         "  A0            Add files to an archive using the store method.\r\n"
         "  A1            Add files to an archive using the LZE compression method.\r\n"
         "  E, X          Extract files from an archive.\r\n"
         "  T             Test archive integrity.\r\n"
         "  V             View files in archive.\r\n"
         "  <Packed_file>\r\n"
         "                The file to add to/extract from/test in/view in the files\r\n"
         "                (if no extension is specified ZRX is asumed; if the\r\n"
         "                (extension is EXE or COM a self-extractor -SFX- is used).\r\n"
         "  <File_names>\r\n"
         "                The files to add/extract/test/view (default *.*)."},
    };
    show(body);
}

void page_examples() {
    // Two extra lines here, because this body starts with text and not with a line end.
    zorax_head(2);
    // Shared by the E and X examples. These must be static like body, which is filled once and
    // keeps their addresses: with automatic arrays, a second visit to the page would follow
    // pointers to storage that is gone.
    static const char extract_1[] =
        "  Extracts from the file A:\\BACKUP.ZRX all the files that contains to the\r\n";
    static const char extract_2[] = "  current directory.\r\n";
    static const Piece body[] = {
        {ATTR_WHITE, "ZORAX A A:\\BACKUP\r\n"},
        {ATTR_GREY,
         "  Creates the file A:\\BACKUP.ZRX that contains all the files located in\r\n"
         "  the current directory using the best compression\r\n"},
        {ATTR_WHITE, "ZORAX A1 IMAGES.EXE *.BMP\r\n"},
        {ATTR_GREY,
         "  Creates the SFX IMAGES.EXE that contains all the *.BMP files located in\r\n"
         "  the current directory using the LZE compression method.\r\n"},
        {ATTR_WHITE, "ZORAX E A:\\BACKUP\r\n"},
        {ATTR_GREY, extract_1}, {ATTR_GREY, extract_2},
        {ATTR_WHITE, "ZORAX X A:\\BACKUP\r\n"},
        {ATTR_GREY, extract_1}, {ATTR_GREY, extract_2},
        {ATTR_WHITE, "ZORAX T IMAGES.EXE\r\n"},
        {ATTR_GREY, "  Tests from the file IMAGES.EXE all the files that contains.\r\n"},
        {ATTR_WHITE, "ZORAX V IMAGES.COM *.BMP\r\n"},
        {ATTR_GREY, "  Views all the BMP files containend in IMAGES.COM.\r\n"},
    };
    show(body);
}

void page_terms() {
    zorax_head(1);
    // The blank after each \xFE also ends the escape: a hex escape takes in every hex digit that
    // follows, so a letter from A to F directly behind it would become part of the number.
    static const Piece body[] = {
        {ATTR_GREY,
         "\r\n\r\n\r\n  This program is Public Domain, it means that you can use, copy and\r\n"
         "distribute it freely. The only conditions required are:\r\n\r\n"
         "  \xFE The package is complete.\r\n"
         "  \xFE The package has no modifications\r\n\r\n"},
        {ATTR_WHITE, "  In a few words, you should distribute the original package.\r\n\r\n"},
        {ATTR_YELLOW,
         "  The authors take no responsibility for any damage that these programs\r\n"
         "may cause. If you have any problem with them, please get in touch with\r\n"
         "us: we will try to solve it, and we will be glad of the chance of\r\n"
         "helping you."},
    };
    show(body);
}

// The tallest page together with the examples: 23 line ends leave the cursor on row 24.
void page_maker() {
    con_set_attr(ATTR_GREY);
    con_write("\r\n");
    con_set_attr(ATTR_CYAN);
    // The logo has five rows, so title(), which writes exactly four, cannot draw it.
    for (int i = 0; i < 5; ++i) {
        con_write(maker_logo[i]);
        con_write("\r\n");
    }
    con_write("\r\n");
    static const Piece body[] = {
        {ATTR_GREY, "  If you have questions, or suggestions, please contact us at:\r\n\r\n"},
        {ATTR_YELLOW, "  Conventional mail:\r\n\r\n"},
        {ATTR_WHITE,
         "                    Quill Wend Studio (QWS)\r\n"
         "                    14 Lantern Row\r\n"
         "                    Millbrook Lane\r\n"
         "                    Fenwick FW3 9QZ\r\n\r\n"},
        {ATTR_YELLOW, "  Electronic mail:\r\n\r\n"},
        {ATTR_WHITE, "                    qws@quillwend.example\r\n\r\n"},
        {ATTR_YELLOW, "  Internet WEB page:\r\n\r\n"},
        {ATTR_WHITE,
         "                    http://www.quillwend.example/\r\n"
         "                          zorax"},
    };
    show(body);
}

} // namespace

// Runs the menu as a loop over one variable, page: draw the page it names, read a key, set it
// anew. The text pages lead only back to the index, and only the index can set KEY_ESC, so leaving
// from a text page takes two key presses. Both ways out go through complete(), which must not
// return, since this function is declared noreturn.
void help_menu() {
    if (con_is_stream()) {
        // Nobody turns the pages of a stream: every page, one after another.
        void (*const pages[])() = {page_about, page_usage, page_examples, page_terms, page_maker};
        for (void (*page)() : pages) {
            con_set_attr(ATTR_GREY);
            page();
            // Four of the pages end in the middle of a line: the first line end closes it, the
            // second leaves a blank line. The examples page closes its own last line and so gets
            // two blank ones.
            con_write("\r\n\r\n");
        }
        // Ends the run here; going on would enter the key loop below.
        complete(ST_SCREEN);
    }
    // No cursor while pages are shown; the call with 2 after the loop brings it back.
    con_cursor(0);
    uint8_t page = '0';
    for (;;) {
        // Must come before the clearing, which on the Windows console fills the window with the
        // current attribute. Otherwise the colour left by the previous page's last piece would be
        // used.
        con_set_attr(ATTR_GREY);
        con_clear();
        switch (page) {
        case '1': page_about(); break;
        case '2': page_usage(); break;
        case '3': page_examples(); break;
        case '4': page_terms(); break;
        case '5': page_maker(); break;
        default: page_index(); break;
        }
        if (page == '0') {
            // Other keys are dropped without drawing the index again. '0' is accepted and does
            // redraw it. A page key such as '3' falls through the ESC test and is drawn on the
            // next round.
            do page = con_key();
            while (!((page >= '0' && page <= '5') || page == KEY_ESC));
        } else {
            con_key();   // any key, ESC included, goes back to the index
            // The key's value is dropped, so a digit pressed on a text page does not jump to that
            // page. Where con_key() answers ESC at the end of its input, the first ESC returns to
            // the index and the next one ends the loop.
            page = '0';
        }
        if (page == KEY_ESC) break;
    }
    // Moves off the prompt's line, so that later output starts below the index.
    con_write("\r\n\r\n");
    con_cursor(2);
    complete(ST_SCREEN);
}
