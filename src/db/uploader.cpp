#include "db/uploader.h"

#include <chrono>
#include <map>

namespace kr7q::db {

namespace {

// The database's truth for one connection: the schema this station writes.
// False with the line to show and the exit status.
bool schema_usable(Connection& c, const DbUrl& url, std::string* error, int* status) {
  const int v = c.schema_version(error);
  if (v < 0) {
    *error = "cannot read the schema version of " + url.describe() + ": " + *error;
    *status = c.lost() ? kStatusUnreachable : kStatusRefused;
    return false;
  }
  if (v == kSchemaVersion) return true;
  *status = kStatusRefused;
  if (v == 0) *error = url.describe() + " has no records schema: run kr7q-station db-init";
  else if (v > kSchemaVersion)
    *error = url.describe() + " has schema version " + std::to_string(v) + ", newer than this station's " +
             std::to_string(kSchemaVersion) + ": update the station";
  else
    *error = url.describe() + " has schema version " + std::to_string(v) + ": run kr7q-station db-init to upgrade it";
  return false;
}

// The ids are asked for in batches of this many.
constexpr size_t kIdBatch = 1000;

}  // namespace

int upload_dir(const DbUrl& url, const std::string& dir, bool dry_run, bool progress, std::ostream& out,
               std::ostream& err) {
  std::vector<std::string> paths;
  std::string error;
  if (!list_record_files(dir, &paths, &error)) {
    err << "kr7q-station: upload: " << error << "\n";
    return kStatusRefused;
  }
  // The closed sessions and their ids; a session still being written is left.
  std::vector<std::pair<std::string, std::string>> closed;  // id, path
  int open_sessions = 0, unreadable = 0;
  for (const std::string& p : paths) {
    if (!session_file_closed(p)) {
      ++open_sessions;
      continue;
    }
    SessionFile s;
    if (!read_session_file(p, &s, &error)) {
      err << "kr7q-station: upload: " << error << "\n";
      ++unreadable;
      continue;
    }
    closed.emplace_back(s.id, p);
  }
  Connection c;
  if (!c.connect(url, &error)) {
    err << "kr7q-station: upload: " << error << "; the files stay\n";
    return kStatusUnreachable;
  }
  int status = kStatusDone;
  if (!schema_usable(c, url, &error, &status)) {
    err << "kr7q-station: upload: " << error << "; the files stay\n";
    return status;
  }
  // The database is the truth: what it holds is asked, batch by batch.
  std::vector<std::string> present_ids;
  for (size_t at = 0; at < closed.size(); at += kIdBatch) {
    std::vector<std::string> ids, found;
    for (size_t i = at; i < std::min(closed.size(), at + kIdBatch); ++i) ids.push_back(closed[i].first);
    if (!ids_present(c, ids, &found, &error)) {
      err << "kr7q-station: upload: " << error << "; the files stay\n";
      return c.lost() ? kStatusUnreachable : kStatusRefused;
    }
    present_ids.insert(present_ids.end(), found.begin(), found.end());
  }
  std::map<std::string, bool> present;
  for (const std::string& id : present_ids) present[id] = true;
  std::vector<std::string> todo;
  for (const auto& [id, p] : closed) {
    if (!present.count(text_value(id))) todo.push_back(p);
  }
  if (dry_run) {
    for (const std::string& p : todo) out << p << "\n";
    err << "kr7q-station: upload: " << todo.size() << " of " << closed.size()
        << " closed sessions are not in the database yet";
    if (open_sessions > 0) err << "; " << open_sessions << " still being written";
    err << "\n";
    return unreadable > 0 ? kStatusSomeFailed : kStatusDone;
  }
  int added = 0, refused = unreadable;
  for (size_t i = 0; i < todo.size(); ++i) {
    SessionFile s;
    if (!read_session_file(todo[i], &s, &error)) {
      err << "\nkr7q-station: upload: " << error << "\n";
      ++refused;
      continue;
    }
    const Upload u = upload_session(c, s, &error);
    if (u == Upload::kLost) {
      if (progress) err << "\n";
      err << "kr7q-station: upload: the connection to " << url.describe() << " was lost after " << added << " of "
          << todo.size() << " sessions: " << error << "; the rest stay for the next upload\n";
      return kStatusUnreachable;
    }
    if (u == Upload::kRefused) {
      if (progress) err << "\n";
      err << "kr7q-station: upload: " << todo[i] << " refused by the database: " << error << "\n";
      ++refused;
      continue;
    }
    if (u == Upload::kAdded) ++added;
    if (progress) err << "\ruploaded " << i + 1 << " of " << todo.size() << std::flush;
  }
  if (progress && !todo.empty()) err << "\n";
  err << "kr7q-station: upload: " << added << (added == 1 ? " session" : " sessions") << " added, "
      << closed.size() - todo.size() << " already in the database";
  if (open_sessions > 0) err << ", " << open_sessions << " still being written";
  if (refused > 0) err << ", " << refused << " not uploaded";
  err << "\n";
  return refused > 0 ? kStatusSomeFailed : kStatusDone;
}

SessionUploader::SessionUploader(DbUrl url) : state_(std::make_shared<State>()) {
  thread_ = std::thread(work, state_, std::move(url));
}

SessionUploader::~SessionUploader() { finish(0); }

void SessionUploader::submit(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(state_->m);
    if (state_->stop) return;
    state_->queue.push_back(path);
  }
  state_->cv.notify_all();
}

int SessionUploader::wait(int wait_ms) {
  std::unique_lock<std::mutex> lock(state_->m);
  state_->cv.wait_for(lock, std::chrono::milliseconds(wait_ms),
                      [this] { return state_->stop || (state_->queue.empty() && !state_->busy); });
  return static_cast<int>(state_->queue.size()) + (state_->busy ? 1 : 0);
}

int SessionUploader::finish(int wait_ms) {
  if (!thread_.joinable()) return 0;
  const int left = wait(wait_ms);
  std::unique_lock<std::mutex> lock(state_->m);
  state_->stop = true;
  state_->queue.clear();
  lock.unlock();
  state_->cv.notify_all();
  // A thread still in a call to the database ends with the process.
  if (left == 0) thread_.join();
  else thread_.detach();
  return left;
}

std::vector<SessionUploader::Failure> SessionUploader::take_failures() {
  std::lock_guard<std::mutex> lock(state_->m);
  return std::exchange(state_->failures, {});
}

int SessionUploader::uploaded() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->uploaded;
}

void SessionUploader::work(std::shared_ptr<State> st, DbUrl url) {
  Connection c;
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> lock(st->m);
      st->cv.wait(lock, [&] { return st->stop || !st->queue.empty(); });
      if (st->stop) return;
      path = st->queue.front();
      st->queue.pop_front();
      st->busy = true;
    }
    std::string error;
    bool ok = false;
    SessionFile s;
    int status = 0;
    if (!read_session_file(path, &s, &error)) {
      // Nothing to retry: the file itself cannot be read.
    } else {
      // A connection kept since an earlier session may have been dropped
      // meanwhile (a server restart, an idle cut): one new one is tried.
      const bool kept = c.is_open();
      for (int attempt = 0; attempt < (kept ? 2 : 1) && !ok; ++attempt) {
        if (!c.is_open() && (!c.connect(url, &error) || !schema_usable(c, url, &error, &status))) {
          c.close();
          break;
        }
        const Upload u = upload_session(c, s, &error);
        ok = u == Upload::kAdded || u == Upload::kAlreadyThere;
        if (u == Upload::kLost) c.close();
        if (u == Upload::kRefused) break;
      }
      if (!ok) error = path + ": " + error;
    }
    std::lock_guard<std::mutex> lock(st->m);
    st->busy = false;
    if (ok) {
      ++st->uploaded;
    } else {
      st->failures.push_back({error + "; kr7q-station upload sends it later", !st->failing});
    }
    st->failing = !ok;
    st->cv.notify_all();
  }
}

}  // namespace kr7q::db
