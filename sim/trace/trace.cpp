/* trace.cpp -- recording of simulated service calls. */
#include "sim/trace/trace.h"

#include <cerrno>

namespace sim {

Trace::Trace() = default;
Trace::~Trace() = default;

void Trace::stream_to(std::FILE* f) {
  if (writer_) note_write(writer_->finish() ? 0 : -1);
  writer_.reset();
  if (f) writer_.emplace(f);
  update();
}

void Trace::keep(std::int64_t t_us, std::string_view name, std::initializer_list<double> values,
                 double ret) {
  if (writer_) {
    // Most calls go into a fold and write nothing: the file's error state
    // is only looked at when something was written. A call that only goes
    // to the file has been offered to the fold already, by record().
    const double* v = values.begin();
    const std::size_t n = values.size();
    const bool ok =
        folding_ ? writer_->take(t_us, name, v, n, ret) : writer_->add(t_us, name, v, n, ret);
    if (!ok || writer_->wrote()) note_write(ok ? 0 : -1);
  }
  if (enabled_) calls_.push_back(Call::of(t_us, name, values.begin(), values.size(), ret));
}

void Trace::note_write(int result) {
  if (result >= 0 && !std::ferror(writer_->file())) return;
  if (write_error_) return;
  write_error_ = errno ? errno : EIO;
  if (on_write_error) on_write_error(write_error_);
}

bool Trace::flush() {
  if (!writer_) return true;
  errno = 0;
  note_write(writer_->finish() ? 0 : -1);
  note_write(std::fflush(writer_->file()) == 0 ? 0 : -1);
  return write_error_ == 0;
}

std::vector<Call> Trace::named(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

std::size_t Trace::count(std::string_view name) const {
  std::size_t k = 0;
  for (const Call& c : calls_) k += (c.name == name);
  return k;
}

}  // namespace sim
