// The worker pool every threaded part of the library runs on: numbered jobs
// done by N threads in the order they are submitted, in a ring of places.
//
// Job j uses place j % places; the caller owns a place's buffers (kept by the
// part, not here) from acquire() until submit(), a worker from when it claims
// the job until the job is done, and the caller again once wait() or done()
// saw it finished. Workers claim jobs in submission order, or the newest
// first where the caller asks (a caller that takes the oldest ones itself
// with take(), so that workers work ahead of it). drop() forgets
// the jobs no worker has claimed (they never run) and renumbers from a given
// job; a job already running finishes, and its place stays busy until then,
// which acquire() waits for. With one thread no thread is started: submit()
// runs the job on the caller's thread at once. help() lets the caller run
// the next unclaimed job itself rather than wait.
//
// Jobs are claimed one by one (a flag per place) between front_, the oldest
// job that may be unclaimed, and tail_, one past the newest.
//
// Everything the workers and the caller share (the counts, each place's
// job, busy and done flags and status, the stop flag, the first failure) is
// guarded by one mutex. Built on pthreads and malloc, so that the library
// needs no C++ runtime. The pool belongs to one caller thread; stop() (or
// the destructor) joins every worker on every path, including a failed
// start().
#ifndef EK_COMMON_WORKER_POOL_H
#define EK_COMMON_WORKER_POOL_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ek {

class WorkerPool {
  public:
    // Does job `job` on worker `worker` (0 to threads - 1; 0 without
    // threads): its status, 0 for success.
    using Work = int32_t (*)(void *context, int32_t worker, uint64_t job);

    static constexpr uint64_t kNoJob = UINT64_MAX;

    // Which unclaimed job a worker claims.
    enum class Order { kOldestFirst, kNewestFirst };

    WorkerPool() = default;
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Starts `threads` workers (above 1; with 1 none, unless one_thread
    // asks for a thread even then) over `places` places (at least 1). false
    // when memory, a lock or a thread cannot be had, with nothing left
    // running (stop() has been done).
    [[nodiscard]] bool start(int32_t threads, size_t places, Work work, void *context,
                             Order order = Order::kOldestFirst, bool one_thread = false) {
        work_ = work;
        context_ = context;
        order_ = order;
        threaded_ = threads > 1 || (one_thread && threads == 1);
        seat_count_ = threaded_ ? threads : 0;
        place_count_ = places;
        places_ = static_cast<Place *>(std::calloc(places, sizeof(Place)));
        if (places_ == nullptr) {
            stop();
            return false;
        }
        for (size_t i = 0; i < places; i++)
            places_[i] = Place{};
        mutex_ready_ = pthread_mutex_init(&mutex_, nullptr) == 0;
        work_ready_ = mutex_ready_ && pthread_cond_init(&work_cond_, nullptr) == 0;
        done_ready_ = work_ready_ && pthread_cond_init(&done_cond_, nullptr) == 0;
        if (!done_ready_) {
            stop();
            return false;
        }
        if (seat_count_ > 0) {
            seats_ =
                static_cast<Seat *>(std::calloc(static_cast<size_t>(seat_count_), sizeof(Seat)));
            if (seats_ == nullptr) {
                stop();
                return false;
            }
            for (int32_t i = 0; i < seat_count_; i++) {
                Seat &seat = seats_[i];
                seat = Seat{};
                seat.pool = this;
                seat.index = i;
                if (pthread_create(&seat.thread, nullptr, seat_main, &seat) != 0) {
                    stop();
                    return false;
                }
                seat.started = true;
            }
        }
        return true;
    }

    // Stops and joins the workers (jobs not yet claimed never run; running
    // ones finish first) and frees everything. Does nothing a second time.
    void stop() {
        if (seats_ != nullptr) {
            if (done_ready_) {
                Lock lock(this);
                stopping_ = true;
                pthread_cond_broadcast(&work_cond_);
            }
            for (int32_t i = 0; i < seat_count_; i++)
                if (seats_[i].started)
                    pthread_join(seats_[i].thread, nullptr);
            std::free(seats_);
            seats_ = nullptr;
        }
        std::free(places_);
        places_ = nullptr;
        if (done_ready_)
            pthread_cond_destroy(&done_cond_);
        if (work_ready_)
            pthread_cond_destroy(&work_cond_);
        if (mutex_ready_)
            pthread_mutex_destroy(&mutex_);
        done_ready_ = work_ready_ = mutex_ready_ = false;
    }

    [[nodiscard]] size_t places() const { return place_count_; }
    [[nodiscard]] bool threaded() const { return threaded_; }
    // Workers that may run at once, each with its own index: at least 1.
    [[nodiscard]] int32_t workers() const { return threaded_ ? seat_count_ : 1; }
    // The number the next submitted job gets.
    [[nodiscard]] uint64_t next() const { return next_; }

    // Waits until no worker runs a job in the place job `job` uses, and
    // empties it: its buffers are the caller's to fill. A job there that no
    // one has claimed (one the caller has given up on) is forgotten.
    void acquire(uint64_t job) {
        Place &place = place_of(job);
        Lock lock(this);
        while (place.busy)
            pthread_cond_wait(&done_cond_, &mutex_);
        if (place.job != kNoJob && !place.claimed)
            --unclaimed_;
        place.job = kNoJob;
        place.done = false;
    }

    // Submits job next() (its place acquired and filled): a worker takes it
    // in turn; without threads it runs here and now. `taken`: the caller
    // claims it at once, as take() does, and no worker ever sees it.
    void submit(bool taken = false) {
        const uint64_t job = next_++;
        Place &place = place_of(job);
        if (taken && threaded_) {
            Lock lock(this);
            place.job = job;
            place.done = false;
            place.claimed = true;
            place.busy = true;
            place.status = 0;
            tail_ = job + 1;
            return;
        }
        if (!threaded_) {
            {
                Lock lock(this);
                place.job = job;
                place.busy = true;
                place.claimed = true;
                tail_ = front_ = job + 1;
            }
            finish(place, work_(context_, 0, job));
            return;
        }
        Lock lock(this);
        place.job = job;
        place.done = false;
        place.claimed = false;
        place.status = 0;
        tail_ = job + 1;
        ++unclaimed_;
        pthread_cond_signal(&work_cond_);
    }

    // Runs the oldest job no worker has claimed yet here, on the caller's
    // thread, as worker workers() (so the part keeps one more per-worker
    // state for the caller): what a caller about to wait for a job can do
    // instead. true when it ran one; false when every submitted job is
    // claimed, or without threads.
    [[nodiscard]] bool help() {
        if (!threaded_)
            return false;
        uint64_t job = 0;
        {
            Lock lock(this);
            if (unclaimed_ == 0)
                return false;
            job = claim(Order::kOldestFirst);
        }
        finish(place_of(job), work_(context_, seat_count_, job));
        return true;
    }

    // Claims job `job` for the caller when no worker has (true): the caller
    // does it its own way and then calls finish_taken(). false when a worker
    // has it, or it is not submitted.
    [[nodiscard]] bool take(uint64_t job) {
        Lock lock(this);
        Place &place = place_of(job);
        if (job >= tail_ || place.job != job || place.claimed)
            return false;
        place.claimed = true;
        place.busy = true;
        --unclaimed_;
        return true;
    }

    // Marks job `job`, taken by the caller, done with `status`.
    void finish_taken(uint64_t job, int32_t status) { finish(place_of(job), status); }

    // Waits until job `job` (submitted) is done: its status.
    [[nodiscard]] int32_t wait(uint64_t job) {
        Place &place = place_of(job);
        Lock lock(this);
        while (!(place.job == job && place.done))
            pthread_cond_wait(&done_cond_, &mutex_);
        return place.status;
    }

    // Whether job `job` is done, without waiting; its status in *status.
    [[nodiscard]] bool done(uint64_t job, int32_t *status) {
        Place &place = place_of(job);
        Lock lock(this);
        if (!(place.job == job && place.done))
            return false;
        *status = place.status;
        return true;
    }

    // Forgets every job no worker has claimed; the next job submitted is
    // numbered `next`.
    void drop(uint64_t next) {
        Lock lock(this);
        for (uint64_t job = front_; job < tail_; ++job) {
            Place &place = place_of(job);
            if (place.job == job && !place.claimed)
                place.job = kNoJob;
        }
        unclaimed_ = 0;
        next_ = tail_ = front_ = next;
    }

    // Waits until no worker runs a job.
    void quiesce() {
        Lock lock(this);
        for (size_t i = 0; i < place_count_; i++)
            while (places_[i].busy)
                pthread_cond_wait(&done_cond_, &mutex_);
    }

    // The status of the first job that failed since start, 0 if none.
    [[nodiscard]] int32_t first_failure() {
        Lock lock(this);
        return first_failure_;
    }

  private:
    struct Place {
        uint64_t job = kNoJob;  // the job it holds
        bool busy = false;      // a worker runs it
        bool claimed = false;   // a worker (or the caller) has taken it
        bool done = false;      // it ran: status is final
        int32_t status = 0;
    };
    struct Seat {
        WorkerPool *pool = nullptr;
        int32_t index = 0;
        pthread_t thread{};
        bool started = false;
    };
    class Lock {
      public:
        explicit Lock(WorkerPool *pool) : mutex_(&pool->mutex_) { pthread_mutex_lock(mutex_); }
        ~Lock() { pthread_mutex_unlock(mutex_); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

      private:
        pthread_mutex_t *mutex_;
    };

    Place &place_of(uint64_t job) const { return places_[job % place_count_]; }

    // Claims an unclaimed job (there is one), under the lock.
    uint64_t claim(Order order) {
        while (front_ < tail_ && (place_of(front_).job != front_ || place_of(front_).claimed))
            ++front_;
        uint64_t job = front_;
        if (order == Order::kNewestFirst) {
            job = tail_ - 1;
            while (place_of(job).job != job || place_of(job).claimed)
                --job;
        }
        Place &place = place_of(job);
        place.claimed = true;
        place.busy = true;
        --unclaimed_;
        return job;
    }

    void finish(Place &place, int32_t status) {
        Lock lock(this);
        place.busy = false;
        place.done = true;
        place.status = status;
        if (status != 0 && first_failure_ == 0)
            first_failure_ = status;
        pthread_cond_broadcast(&done_cond_);
    }

    static void *seat_main(void *arg) {
        auto *seat = static_cast<Seat *>(arg);
        WorkerPool *pool = seat->pool;
        for (;;) {
            uint64_t job = 0;
            {
                Lock lock(pool);
                while (!pool->stopping_ && pool->unclaimed_ == 0)
                    pthread_cond_wait(&pool->work_cond_, &pool->mutex_);
                if (pool->stopping_)
                    return nullptr;
                job = pool->claim(pool->order_);
            }
            pool->finish(pool->place_of(job), pool->work_(pool->context_, seat->index, job));
        }
    }

    Work work_ = nullptr;
    void *context_ = nullptr;
    bool threaded_ = false;
    Order order_ = Order::kOldestFirst;
    Seat *seats_ = nullptr;
    int32_t seat_count_ = 0;
    Place *places_ = nullptr;
    size_t place_count_ = 0;

    pthread_mutex_t mutex_{};
    pthread_cond_t work_cond_{};  // a job was submitted, or stop
    pthread_cond_t done_cond_{};  // a job finished
    bool mutex_ready_ = false, work_ready_ = false, done_ready_ = false;

    // Guarded by the mutex.
    uint64_t front_ = 0;    // no job before it is unclaimed
    uint64_t tail_ = 0;     // one past the last job submitted
    size_t unclaimed_ = 0;  // submitted jobs no one has claimed
    bool stopping_ = false;
    int32_t first_failure_ = 0;

    // The caller's alone.
    uint64_t next_ = 0;
};

}  // namespace ek

#endif  // EK_COMMON_WORKER_POOL_H
