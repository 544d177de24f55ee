// Cost of the bill rewrite (which should not grow with the number of list
// records: it reads only the header, the directory and two objects) and of
// the list walk per record.
#include <string>

#include <benchmark/benchmark.h>

#include "bill/bill_rewrite.h"
#include "bill/bill_walk.h"
#include "tests/support/bill_builder.h"
#include "tests/support/fake_host.h"

namespace {

// A bill with `records` list records in one visual, on drive C:.
struct BenchBill {
    kor::testing::TempDir tmp;
    kor::testing::FakeHost fake = kor::testing::make_fake_host();
    std::string path = "C:\\BENCH.!ap\\BENCH._bm";

    explicit BenchBill(std::size_t records) {
        kor::testing::map_drive(fake.machine, 'C', {tmp.path});
        // The rewrite forces its result to the medium; what that costs is
        // the medium's, not the rewrite's.
        fake.host.sync = [](int) { return 0; };
        kor::testing::BillSpec spec;
        spec.visuals = {kor::testing::story_visual(records)};
        kor::testing::write_bill_file(tmp.path + "/BENCH.!ap/BENCH._bm", kor::testing::build_bill(spec).bytes);
    }
};

void rewrite(benchmark::State& state) {
    BenchBill bill(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const int rc = kor::bill::rewrite_bill(bill.fake.machine, bill.path, bill.path, kor::bill::RewritePolicy::in_place);
        if (rc != 0) state.SkipWithError("rewrite failed");
    }
}

void walk(benchmark::State& state) {
    const std::size_t records = static_cast<std::size_t>(state.range(0));
    BenchBill bill(records);
    std::size_t seen = 0;
    for (auto _ : state) {
        kor::bill::BillFile file;
        if (kor::bill::open_bill(bill.fake.machine, bill.path, kor::bill::BillAccess::read, {}, &file) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        kor::bill::walk_bill(bill.fake.host, file, [&seen](const kor::bill::ListRecord& record) {
            seen += record.file_name.size();
            return 0;
        });
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
}

}  // namespace

BENCHMARK(rewrite)->Arg(100)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(walk)->Arg(100)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
