// The page kinds a WEBAUTOLOGIN request names: the server answers each with a
// one-time key for that groupware page. The numbers are the server's own.
#pragma once

enum WebLoginKind : int {
    kPageHome = 2,       // the groupware summary
    kPageWebDisk = 3,    // the web disk
    kPageMail = 4,       // the mail box
    kPageApproval = 5,   // approvals
    kPageReport = 6,     // reports
    kPageMailWrite = 7,  // a new mail to the chosen users
    kPageMemo = 8,       // the memo board
    kPageTodo = 9,       // the to-do list
    kPageCircular = 10,  // circulars
    kPageBoard = 11,     // the bulletin board
    kPageFax = 12,       // fax
    kPageSms = 13,       // an SMS to the chosen users
    kPunchIn = 14,       // the time card's clock-in
    kPunchOut = 15,      // the time card's clock-out
    kPunchInReport = 16, // the time card's clock-in with the day's report
    kMemoDownload = 18,  // a memo attachment's download
    kPageNasMap = 19,    // the network storage map
    kMemoAttach = 23,    // a memo attachment's upload
    kPageWebView = 24,   // a page in the embedded web viewer
};

// Starts the web-login parameter that carries the chosen users' keys to the mail-writing and SMS pages.
inline constexpr char kWebLoginPrefix[] = "&pkey=";
