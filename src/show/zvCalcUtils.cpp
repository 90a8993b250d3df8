/*
 * Holds the process-wide table of calculator functions, a fixed set of hash buckets keyed by name
 * without regard to case, together with the numeric helpers behind the built-ins. A lookup or a
 * registration first makes sure the built-ins are linked in, which happens once under the lock.
 * New members go to the head of their chain, so a later function hides an earlier one of the same
 * name. InitCalcUtils must run before all of this because it creates the lock, and DoneCalcUtils
 * empties the table before letting the lock go.
 */
#include "show/zvCalcUtils.h"

#include "base/SysLock.h"
#include "base/zpExceptions.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr int kBucketCount = 16;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lookups walk the chains without the lock: a head is published with release after its
// member's Next is set, and members are never unlinked while the unit runs.
std::atomic<TMathFunc*> gBuckets[kBucketCount];
// Set only after the last built-in is linked, so a thread that reads true with acquire also sees
// the complete chains.
std::atomic<bool> gRegistered{false};
TSysLockHandle gLock = nullptr;
std::atomic<uint32_t> gRandSeed{0};

class TRegistryLock {
public:
    TRegistryLock() { EnterSysLock(gLock); }
    ~TRegistryLock() { LeaveSysLock(gLock); }
    TRegistryLock(const TRegistryLock&) = delete;
    TRegistryLock& operator=(const TRegistryLock&) = delete;
};

// Under the lock.
void LinkIn(TMathFunc* function) {
    // The mask picks a bucket only because kBucketCount is a power of two. FindCalcFunction hashes
    // the wide form of the name, so both hashes must agree or a registered name would not be
    // found.
    std::atomic<TMathFunc*>& head = gBuckets[function->Name().HashNoCase() & (kBucketCount - 1)];
    function->Next = head.load(std::memory_order_relaxed);
    head.store(function, std::memory_order_release);
}

// 0 .. range - 1 from the process's linear congruential generator.
int32_t Random(int32_t range) {
    // The compare-exchange reloads seed when another thread got in first, so each successful call
    // advances the shared sequence by one step.
    uint32_t seed = gRandSeed.load(std::memory_order_relaxed);
    uint32_t next;
    do
        next = seed * 0x08088405u + 1;
    while (!gRandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
    // Scales by the high half of the 64-bit product instead of a modulo: next = 0x80000000 with
    // range 10 gives 5.
    return int32_t((uint64_t(next) * uint64_t(range)) >> 32);
}

// Integral exponents within the int32 range by square-and-multiply.
double Power(double a, double b) {
    // Tested first, so a zero exponent gives 1 even for a zero base.
    if (b == 0)
        return 1;
    if (a == 0 && b > 0)
        return 0;
    // Here a negative base gives NaN through the logarithm, for example Power(-8, 0.5).
    if (b != std::trunc(b) || std::fabs(b) > 2147483647.0)
        return std::exp(b * std::log(a));
    uint32_t n = uint32_t(std::fabs(b));
    double result = 1;
    // Power(3, 5) has n = 101 in binary: result becomes 3, base goes to 9 and then 81, and the
    // last bit makes 3 * 81 = 243. The exit sits before the squaring step, so base is not squared
    // once more than needed.
    for (double base = a;; base *= base) {
        if (n & 1)
            result *= base;
        n >>= 1;
        if (n == 0)
            break;
    }
    return b < 0 ? 1 / result : result;
}

// An integral value when it lies in [low, high], else NaN (a failed call).
double IntegralIn(double r, double low, double high) {
    return r >= low && r <= high ? r : kNaN;
}

constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64High = 9223372036854774784.0; // the largest double below 2^63
constexpr double kInt32Low = -2147483648.0;
constexpr double kInt32High = 2147483647.0;

// 0 to 1 inclusive.
double Rnd() {
    // Random returns at most 2147483646, so dividing by that same number makes 1 reachable.
    return Random(2147483647) / 2147483646.0;
}

// A foldable wrapper W over callback.
template <class W> void Wrap(const char* name, typename W::TCallback callback) {
    LinkIn(New<W>(TByteString(name), callback, true));
}

// The built-ins in registration order (under the lock).
void LinkInBuiltIns() {
    LinkIn(New<TMathConst>(TByteString("Pi"), 3.141592653589793));
    Wrap<TMathWrapper1Ext>("Sin", [](double x) { return std::sin(x); });
    Wrap<TMathWrapper1Ext>("Cos", [](double x) { return std::cos(x); });
    Wrap<TMathWrapper1Ext>("Tan", [](double x) { return std::tan(x); });
    Wrap<TMathWrapper1Ext>("Cotan", [](double x) { return 1 / std::tan(x); });
    Wrap<TMathWrapper1Ext>("ArcSin", [](double x) { return std::asin(x); });
    Wrap<TMathWrapper1Ext>("ArcCos", [](double x) { return std::acos(x); });
    Wrap<TMathWrapper1Ext>("ArcTan", [](double x) { return std::atan(x); });
    Wrap<TMathWrapper2Ext>("ArcTan2", [](double y, double x) { return std::atan2(y, x); });
    Wrap<TMathWrapper2Ext>("Hypot", [](double a, double b) { return std::hypot(a, b); });
    Wrap<TMathWrapper1Ext>("Sqrt", [](double x) { return std::sqrt(x); });
    // Each name needs its own object, since an object carries one name and one Next link.
    LinkIn(New<TPowerOptFunc>(TByteString("Power")));
    LinkIn(New<TPowerOptFunc>(TByteString("Pow")));
    Wrap<TMathWrapper1>("Sqr", [](double x) { return x * x; });
    Wrap<TMathWrapper1>("Abs", [](double x) { return std::fabs(x); });
    Wrap<TMathWrapper1Ext>("Frac", [](double x) { return x - std::trunc(x); });
    // Round halves to the even neighbour; Round and Trunc go through a 64-bit integer, Ceil
    // through a 32-bit one.
    Wrap<TMathWrapper1>("Round", [](double x) { return IntegralIn(std::nearbyint(x), kInt64Low, kInt64High); });
    Wrap<TMathWrapper1>("Trunc", [](double x) { return IntegralIn(std::trunc(x), kInt64Low, kInt64High); });
    Wrap<TMathWrapper1>("Ceil", [](double x) { return IntegralIn(std::ceil(x), kInt32Low, kInt32High); });
    Wrap<TMathWrapper3>("Lerp", [](double a, double b, double t) { return a + (b - a) * t; });
    // Not foldable: folding would freeze one random number into the compiled program.
    LinkIn(New<TMathWrapper0>(TByteString("Rnd"), Rnd, false));
}

} // namespace

void TCalcStack::Grow() {
    // Top lives outside Items, so a capacity of 8 holds nine values and the tenth push grows it to
    // 16.
    Items.resize(Items.empty() ? 8 : Items.size() * 2);
}

std::pair<float, float> TCalcStack::Pop2() {
    double second = Pop();
    double first = Pop();
    constexpr double kMax = std::numeric_limits<float>::max();
    // Written as a negated "in range" test so that NaN, which fails every comparison, is refused
    // along with infinities.
    if (!(std::fabs(first) <= kMax && std::fabs(second) <= kMax))
        throw EOverflow("Floating point overflow");
    return {float(first), float(second)};
}

TCalcFunc::TCalcFunc(TByteString name, int32_t arity, bool foldable)
    : FName(std::move(name)), FArity(arity), FFoldable(foldable) {}

bool TCalcFunc::Optimize(TCalcStack&, TCalcFunc*&) {
    return false;
}

void TCalcFunc::Register(TMathFunc* function) {
    // Must come before the lock below, which it takes itself. It also puts the built-ins in the
    // chains first, so a function registered under a built-in's name is the one found.
    RegisterCalcFunctions();
    if (function->Name().IsEmpty()) {
        Free(function);
        return;
    }
    TRegistryLock lock;
    LinkIn(function);
}

void TPowerOptFunc::Execute(TCalcStack& stack) {
    double b = stack.Pop();
    stack.Top = Power(stack.Top, b);
}

bool TPowerOptFunc::Optimize(TCalcStack& scratch, TCalcFunc*& replacement) {
    // The exponent is the last argument and so the scratch top; 2.0000005 still counts as 2.
    if (scratch.Count < 1 || std::fabs(scratch.Top - 2) >= 1e-6)
        return false;
    // The reference added by the lookup passes on to the caller.
    replacement = FindCalcFunction(u"Sqr");
    return replacement != nullptr;
}

void RegisterCalcFunctions() {
    if (gRegistered.load(std::memory_order_acquire))
        return;
    TRegistryLock lock;
    // Another thread may have finished the registration while this one waited for the lock.
    if (gRegistered.load(std::memory_order_relaxed))
        return;
    LinkInBuiltIns();
    gRegistered.store(true, std::memory_order_release);
}

TCalcFunc* FindCalcFunction(std::u16string_view name) {
    RegisterCalcFunctions();
    const std::atomic<TMathFunc*>& head = gBuckets[WideHashNoCase(name) & (kBucketCount - 1)];
    for (TMathFunc* function = head.load(std::memory_order_acquire); function; function = function->Next)
        if (function->Name().CompareWideNoCase(name) == 0) {
            function->AddRef();
            return function;
        }
    return nullptr;
}

TCalcFunc* FindCalcFunctionRange(const TByteString& text, int start, int count) {
    return FindCalcFunction(text.ToWide(start, count));
}

TMathConst* MakeNamedConstant(TByteString name, double value) {
    return New<TMathConst>(std::move(name), value);
}

void ClearCalcFunctions() {
    TMathFunc* chains[kBucketCount];
    {
        // Only the detaching needs the lock; the chains are then private to this call and are
        // released outside it. Lookups walk without the lock, so none may be running now. Clearing
        // the flag lets a later lookup link the built-ins in again.
        TRegistryLock lock;
        for (int i = 0; i < kBucketCount; ++i)
            chains[i] = gBuckets[i].exchange(nullptr, std::memory_order_acq_rel);
        gRegistered.store(false, std::memory_order_release);
    }
    for (TMathFunc* function : chains)
        while (function) {
            // Read before the release, which may destroy the object holding the link.
            TMathFunc* next = function->Next;
            Free(function);
            function = next;
        }
}

void InitCalcUtils() {
    CreateSysLock(gLock);
    gRandSeed.store(std::random_device()(), std::memory_order_relaxed);
}

void DoneCalcUtils() {
    // Needs the lock, so the handle is dropped only afterwards.
    ClearCalcFunctions();
    gLock = nullptr;
}
