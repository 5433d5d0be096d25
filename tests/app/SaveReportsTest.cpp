// What a failed job save and the failed attempt to keep its recording
// report: an entry both made is logged once and says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/JobRunner.h"

namespace {

using Entries = std::vector<CReportHold::Entry>;

// An entry of kind 'E' with the given text; every case uses the same third field, 3.
CReportHold::Entry E(const std::string& text) { return CReportHold::Entry{text, 'E', 3}; }

TEST(SaveReportsTest, WhatBothAttemptsReportIsLoggedOnce) {
    const std::string full = "Disk full writing /data/out.wav";
    const std::string both = full + " (keeping the recording in /tmp failed the same way)";
    struct Case {
        const char* pszWhat;
        Entries save;
        Entries keep;
        Entries expected;
    };
    // A save entry that matches a keep entry in both text and kind stays at its place in the save
    // list, with a note naming the keep directory, and the keep entry is dropped. Each keep entry
    // pairs with at most one save entry. Unmatched keep entries follow the save list in their own
    // order.
    const std::vector<Case> cases = {
        {"the same full disk", {E(full)}, {E(full)}, {E(both)}},
        {"different failures", {E(full)}, {E("No space in /tmp")}, {E(full), E("No space in /tmp")}},
        {"the keep succeeded", {E(full)}, {E("kept as /tmp/VX1.WAV")}, {E(full), E("kept as /tmp/VX1.WAV")}},
        {"one repeat among others", {E("a"), E(full)}, {E(full), E("b")}, {E("a"), E(both), E("b")}},
        {"a repeat counts once", {E(full), E(full)}, {E(full)}, {E(both), E(full)}},
        {"another kind is not the same", {E(full)}, {CReportHold::Entry{full, 'W', 3}},
         {E(full), CReportHold::Entry{full, 'W', 3}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CJobRunner::MergeSaveReports(c.save, c.keep, "/tmp"), c.expected) << c.pszWhat;
    }
}

}  // namespace
