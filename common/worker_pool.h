// The worker pool every threaded part of the library runs on: numbered jobs
// done by N threads in the order they are submitted, in a ring of places.
//
// Job j uses place j % places; the caller owns a place's buffers (kept by the
// part, not here) from acquire() until submit(), a worker from when it claims
// the job until the job is done, and the caller again once wait() or done()
// saw it finished. Workers claim jobs in submission order. drop() forgets
// the jobs no worker has claimed (they never run) and renumbers from a given
// job; a job already running finishes, and its place stays busy until then,
// which acquire() waits for. With one thread no thread is started: submit()
// runs the job on the caller's thread at once. help() lets the caller run
// the next unclaimed job itself rather than wait.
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

    WorkerPool() = default;
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Starts `threads` workers (above 1; with 1 none) over `places` places
    // (at least 1). false when memory, a lock or a thread cannot be had,
    // with nothing left running (stop() has been done).
    [[nodiscard]] bool start(int32_t threads, size_t places, Work work, void *context) {
        work_ = work;
        context_ = context;
        threaded_ = threads > 1;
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
    // empties it: its buffers are the caller's to fill.
    void acquire(uint64_t job) {
        Place &place = place_of(job);
        Lock lock(this);
        while (place.busy)
            pthread_cond_wait(&done_cond_, &mutex_);
        place.job = kNoJob;
        place.done = false;
    }

    // Submits job next() (its place acquired and filled): a worker takes it
    // in turn; without threads it runs here and now.
    void submit() {
        const uint64_t job = next_++;
        Place &place = place_of(job);
        if (!threaded_) {
            {
                Lock lock(this);
                place.job = job;
                place.busy = true;
                tail_ = claimed_ = job + 1;
            }
            finish(place, work_(context_, 0, job));
            return;
        }
        Lock lock(this);
        place.job = job;
        place.done = false;
        place.status = 0;
        tail_ = job + 1;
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
            if (claimed_ == tail_)
                return false;
            job = claimed_++;
            place_of(job).busy = true;
        }
        finish(place_of(job), work_(context_, seat_count_, job));
        return true;
    }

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
        next_ = tail_ = claimed_ = next;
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
                while (!pool->stopping_ && pool->claimed_ == pool->tail_)
                    pthread_cond_wait(&pool->work_cond_, &pool->mutex_);
                if (pool->stopping_)
                    return nullptr;
                job = pool->claimed_++;
                pool->place_of(job).busy = true;
            }
            pool->finish(pool->place_of(job), pool->work_(pool->context_, seat->index, job));
        }
    }

    Work work_ = nullptr;
    void *context_ = nullptr;
    bool threaded_ = false;
    Seat *seats_ = nullptr;
    int32_t seat_count_ = 0;
    Place *places_ = nullptr;
    size_t place_count_ = 0;

    pthread_mutex_t mutex_{};
    pthread_cond_t work_cond_{};  // a job was submitted, or stop
    pthread_cond_t done_cond_{};  // a job finished
    bool mutex_ready_ = false, work_ready_ = false, done_ready_ = false;

    // Guarded by the mutex.
    uint64_t claimed_ = 0;  // the next job a worker takes
    uint64_t tail_ = 0;     // one past the last job submitted
    bool stopping_ = false;
    int32_t first_failure_ = 0;

    // The caller's alone.
    uint64_t next_ = 0;
};

}  // namespace ek

#endif  // EK_COMMON_WORKER_POOL_H
