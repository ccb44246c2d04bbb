#pragma once
// Uploading session records: the upload command's run over a records
// directory, and the station's own upload of each session as it closes, on a
// thread of its own so that testing never waits for the network.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"

namespace kr7q::db {

// `upload [DIR]`: uploads every closed session of dir the database does not
// hold yet (dry_run: lists them instead, one path a line on out). progress: a
// progress line on err (a terminal). Returns kStatusDone when all are in,
// kStatusUnreachable when the database cannot be reached or the connection
// was lost (the files stay for the next run), kStatusRefused for a records
// directory that cannot be read or a schema of another version,
// kStatusSomeFailed when the database refused some sessions (the rest are in).
int upload_dir(const DbUrl& url, const std::string& dir, bool dry_run, bool progress, std::ostream& out,
               std::ostream& err);

// The station's own uploads: each closed session file given to submit() is
// uploaded on the uploader's thread, one transaction each.
class SessionUploader {
 public:
  explicit SessionUploader(DbUrl url);
  // Waits for nothing: what finish() did not wait for is left to `upload`.
  ~SessionUploader();
  SessionUploader(const SessionUploader&) = delete;
  SessionUploader& operator=(const SessionUploader&) = delete;

  // Queues one closed session file; returns at once.
  void submit(const std::string& path);
  // Waits at most wait_ms milliseconds for the queued uploads; returns how
  // many are left (0: all done, or failed and told).
  int wait(int wait_ms);
  // Waits at most wait_ms milliseconds for the queued uploads, then stops the
  // thread (a thread still inside the database's call is left to end with the
  // process). Returns how many sessions were left not uploaded.
  int finish(int wait_ms);

  // One failed upload, for the log; show: the first of a run of failures
  // (one status line for the technician, not one per session).
  struct Failure {
    std::string text;
    bool show = false;
  };
  // The failures since the last call, each given once.
  std::vector<Failure> take_failures();
  // Sessions added to the database so far.
  int uploaded() const;

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool busy = false;       // a session is being uploaded
    bool stop = false;       // finish(): take no more
    bool failing = false;    // the last upload failed
    int uploaded = 0;
    std::vector<Failure> failures;
  };
  static void work(std::shared_ptr<State> st, DbUrl url);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace kr7q::db
