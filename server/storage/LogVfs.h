#pragma once

// A VFS over SQLite's default one that gathers a transaction's writes to its write-ahead log
// into one write at the log's sync, instead of two system calls per page (a page's frame
// header, then the page). Nothing is written later than before in any way that matters: SQLite
// makes a transaction visible to other connections only after that sync, and any read, sync,
// size or truncation of the log writes out what is gathered first.

namespace quorvina::server::sqlite {

// The VFS's name for sqlite3_open_v2, registered on the first call.
const char *batchedLogVfs();

} // namespace quorvina::server::sqlite
