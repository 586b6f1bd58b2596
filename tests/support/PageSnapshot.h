#pragma once
// A page as headless Chromium laid it out: the fixture is loaded with the
// snapshot script (tests/filler/page-snapshot.js), the DOM is dumped, and the
// JSON the script wrote into it is read back into a node tree for the
// in-memory page, together with Chromium's own answers for comparison.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/PageTree.h"

namespace kvtest {

struct PageSnapshot
{
    struct Element
    {
        CStringW tag;
        int64_t parent = -1;
        bool hasBox = false;
        PageBox box;             // offset box, offset parent by index
        double rect[4] = {};     // bounding box in page coordinates
        CStringW display;
        CStringW visibility;
        CStringW inlineDisplay;
        bool checkVisibility = false;
        int64_t form = -2;       // listed elements: the form owner (-1 none)
        std::vector<int64_t> labels;
        std::vector<int64_t> options;
        /** An option's text, a label's rendered text (innerText). */
        CStringW text;
        /** Child nodes in order: an element by source index (text = false),
         *  or a text node by its place in texts (text = true). */
        std::vector<std::pair<bool, int64_t>> nodes;
    };
    struct Text
    {
        int64_t parent = -1;
        CStringW text;
        bool hasBox = false;
        PageBox box; // relative to the parent element's border box
    };
    struct Form
    {
        int64_t index = -1;
        std::vector<int64_t> elements;
        int64_t defaultButton = -1;
        /** What the form would submit: new FormData(form), in order (a
         *  file's value as empty). */
        std::vector<std::pair<CStringW, CStringW>> data;
    };

    /** The document as a node tree for InMemoryPage::AddFrame. */
    PageNode root;
    /** document.all in order. */
    std::vector<Element> elements;
    std::vector<Text> texts;
    std::vector<Form> forms;
    /** getElementsByTagName per tag name (lower case). */
    std::map<std::string, std::vector<int64_t>> tags;
};

/** Reads the snapshot script's JSON; false with error set when it is no snapshot. */
bool ReadPageSnapshot(const std::string& json, PageSnapshot& out, std::string& error);

/** Finds the snapshot in a dumped DOM and reads it. */
bool ReadPageSnapshotFromDump(const std::string& dump, PageSnapshot& out, std::string& error);

/** The Chromium program, or empty when it is not installed. */
std::string FindChromium();

/**
 * Loads the page (HTML text) in headless Chromium, with its own HOME and
 * TMPDIR in a temporary folder and every host name unresolvable, and gives
 * the DOM it dumps once the page has loaded and its timers have run.
 */
bool DumpWithChromium(const std::string& html, std::string& dump, std::string& error);

/**
 * Loads the fixture (a path under tests/data) with the snapshot script in
 * headless Chromium, with its own HOME and TMPDIR in a temporary folder and
 * every host name unresolvable, and reads the snapshot from the dump.
 */
bool SnapshotWithChromium(const std::string& fixture, PageSnapshot& out, std::string& error);

} // namespace kvtest
