// One output set from several threads (a light from the pages and the network, the buzzer from
// the pages and the timers): the output must end at the newest request, writes must not
// overlap, and no lock may be held while one is written, as a slow sysfs write would then hold
// up whoever needs the lock next, the main loop among them.
//
// A request takes a turn. It waits only while an earlier request is writing, and not even that
// once a newer request has come: the newer one then writes in its place, so a request is never
// kept waiting behind a stream of others. The state of the output (the level last written) is
// touched by the turn's holder alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct WriteTurns {
    std::mutex lock;  // held only to pass the turn on
    std::condition_variable passed;
    uint64_t newest = 0;  // number of the latest request
    bool writing = false;
};

class WriteTurn {
  public:
    explicit WriteTurn(WriteTurns& turns) : turns_(turns) {
        std::unique_lock<std::mutex> hold(turns_.lock);
        const uint64_t mine = ++turns_.newest;
        // A request already waiting is superseded by this one: it may go.
        turns_.passed.notify_all();
        turns_.passed.wait(hold, [&] { return !turns_.writing || turns_.newest != mine; });
        mine_ = turns_.newest == mine;
        if (mine_) turns_.writing = true;
    }
    ~WriteTurn() {
        if (!mine_) return;
        {
            std::lock_guard<std::mutex> hold(turns_.lock);
            turns_.writing = false;
        }
        turns_.passed.notify_all();
    }
    WriteTurn(const WriteTurn&) = delete;
    WriteTurn& operator=(const WriteTurn&) = delete;

    // True: this request writes now, alone. False: a newer one writes instead.
    bool mine() const { return mine_; }

  private:
    WriteTurns& turns_;
    bool mine_ = false;
};
