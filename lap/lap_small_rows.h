/* lap_small_rows.h -- the row operations of lap_small (lap_small.cpp),
   included with lap_small_body.h, under the same LS_FN and LS_WIDE.
   Each exists in three forms: four lanes (AVX2), two lanes (SSE2) and the
   scalar one of the int build.  Every lane does the IEEE operation that
   the scalar form does, so the forms give the same bits.  Rows run over
   the padded stride; padding columns cost above_all() at price 0, so they
   never win a minimum, and no search reaches them (far has no bit for
   them). */

#if defined(__SSE2__) && defined(LAP_COST_DOUBLE)
#define LS_LANES_OF_DOUBLES 1
#else
#define LS_LANES_OF_DOUBLES 0
#endif

/* The least h[j], by `<` from above_all() (never a NaN), and the least of
   the others: the least h[j] once one least entry is taken out (the same
   value when the least occurs twice).  Which zero is returned when both
   signs occur does not matter: the caller only compares with them.  h is
   a - v, stored. */
LS_FN inline void reduce_least_two(int n, int stride, const cost *a, const cost *v, cost *h, cost *m1, cost *m2)
{
#if LS_LANES_OF_DOUBLES && LS_WIDE
    (void)n;
    __m256d lo = _mm256_set1_pd(above_all()), hi = lo;
    for (int j = 0; j < stride; j += 4) {
        __m256d x = _mm256_sub_pd(_mm256_loadu_pd(a + j), _mm256_loadu_pd(v + j));
        _mm256_storeu_pd(h + j, x);
        hi = _mm256_min_pd(_mm256_max_pd(lo, x), hi); /* max(lo, NaN) is NaN, which min passes over */
        lo = _mm256_min_pd(x, lo);
    }
    __m128d l = _mm256_castpd256_pd128(lo), l2 = _mm256_extractf128_pd(lo, 1);
    __m128d u = _mm256_castpd256_pd128(hi), u2 = _mm256_extractf128_pd(hi, 1);
    u = _mm_min_pd(_mm_min_pd(_mm_max_pd(l, l2), u), u2);
    l = _mm_min_pd(l, l2);
    __m128d ls = _mm_unpackhi_pd(l, l), us = _mm_unpackhi_pd(u, u);
    *m2 = _mm_cvtsd_f64(_mm_min_sd(_mm_min_sd(_mm_max_sd(l, ls), u), us));
    *m1 = _mm_cvtsd_f64(_mm_min_sd(l, ls));
#elif LS_LANES_OF_DOUBLES
    (void)n;
    __m128d lo = _mm_set1_pd(above_all()), hi = lo;
    for (int j = 0; j < stride; j += 2) {
        __m128d x = _mm_sub_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(v + j));
        _mm_storeu_pd(h + j, x);
        hi = _mm_min_pd(_mm_max_pd(lo, x), hi);
        lo = _mm_min_pd(x, lo);
    }
    __m128d ls = _mm_unpackhi_pd(lo, lo), us = _mm_unpackhi_pd(hi, hi);
    *m2 = _mm_cvtsd_f64(_mm_min_sd(_mm_min_sd(_mm_max_sd(lo, ls), hi), us));
    *m1 = _mm_cvtsd_f64(_mm_min_sd(lo, ls));
#else
    (void)stride; /* the padding would overflow an int */
    cost lo = above_all(), hi = lo;
    for (int j = 0; j < n; j++) {
        cost x = a[j] - v[j];
        h[j] = x;
        if (x < lo) {
            hi = lo;
            lo = x;
        } else if (x < hi)
            hi = x;
    }
    *m1 = lo;
    *m2 = hi;
#endif
}

/* The bits j < stride with h[j] == x, and in *yb those with h[j] == y. */
LS_FN inline uint64_t equal_bits_two(int n, int stride, const cost *h, cost x, cost y, uint64_t *yb)
{
    uint64_t bits = 0, ybits = 0;
#if LS_LANES_OF_DOUBLES && LS_WIDE
    (void)n;
    __m256d xv = _mm256_set1_pd(x), yv = _mm256_set1_pd(y);
    for (int j = 0; j < stride; j += 4) {
        __m256d hj = _mm256_loadu_pd(h + j);
        bits |= (uint64_t)_mm256_movemask_pd(_mm256_cmp_pd(hj, xv, _CMP_EQ_OQ)) << j;
        ybits |= (uint64_t)_mm256_movemask_pd(_mm256_cmp_pd(hj, yv, _CMP_EQ_OQ)) << j;
    }
#elif LS_LANES_OF_DOUBLES
    (void)n;
    __m128d xv = _mm_set1_pd(x), yv = _mm_set1_pd(y);
    for (int j = 0; j < stride; j += 2) {
        __m128d hj = _mm_loadu_pd(h + j);
        bits |= (uint64_t)_mm_movemask_pd(_mm_cmpeq_pd(hj, xv)) << j;
        ybits |= (uint64_t)_mm_movemask_pd(_mm_cmpeq_pd(hj, yv)) << j;
    }
#else
    (void)stride;
    for (int j = 0; j < n; j++) {
        bits |= (uint64_t)(h[j] == x) << j;
        ybits |= (uint64_t)(h[j] == y) << j;
    }
#endif
    *yb = ybits;
    return bits;
}

/* One scan of row ai at offset hh: for every column j of far whose
   v2 = (ai[j] - v[j]) - hh < d[j], d[j] = v2 and pred[j] = i.  Returns the
   columns so improved to exactly dmin. */
LS_FN inline uint64_t scan_row(int n, int stride, const cost *ai, const cost *v, cost hh, cost dmin, cost *d,
                               int64_t *pred, int i, uint64_t far)
{
    uint64_t atmin = 0;
#if LS_LANES_OF_DOUBLES && LS_WIDE
    (void)n;
    const __m256i sel = _mm256_set_epi64x(8, 4, 2, 1);
    __m256d hv = _mm256_set1_pd(hh), mv = _mm256_set1_pd(dmin);
    __m256d iv = _mm256_castsi256_pd(_mm256_set1_epi64x(i));
    for (int j = 0; j < stride; j += 4) {
        __m256d v2 = _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(ai + j), _mm256_loadu_pd(v + j)), hv);
        __m256d dj = _mm256_loadu_pd(d + j);
        __m256i f = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x((long long)(far >> j)), sel), sel);
        __m256d imp = _mm256_and_pd(_mm256_cmp_pd(v2, dj, _CMP_LT_OQ), _mm256_castsi256_pd(f));
        _mm256_storeu_pd(d + j, _mm256_blendv_pd(dj, v2, imp));
        __m256d pj = _mm256_loadu_pd((const double *)(pred + j));
        _mm256_storeu_pd((double *)(pred + j), _mm256_blendv_pd(pj, iv, imp));
        atmin |= (uint64_t)_mm256_movemask_pd(_mm256_and_pd(imp, _mm256_cmp_pd(v2, mv, _CMP_EQ_OQ))) << j;
    }
#elif LS_LANES_OF_DOUBLES
    (void)n;
    static const int64_t lanes[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    __m128d hv = _mm_set1_pd(hh), mv = _mm_set1_pd(dmin);
    __m128i iv = _mm_set1_epi64x(i);
    for (int j = 0; j < stride; j += 2) {
        __m128d v2 = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(ai + j), _mm_loadu_pd(v + j)), hv);
        __m128d dj = _mm_loadu_pd(d + j);
        __m128d f = _mm_castsi128_pd(_mm_loadu_si128((const __m128i *)lanes[(far >> j) & 3]));
        __m128d imp = _mm_and_pd(_mm_cmplt_pd(v2, dj), f);
        _mm_storeu_pd(d + j, _mm_or_pd(_mm_and_pd(imp, v2), _mm_andnot_pd(imp, dj)));
        __m128i pj = _mm_loadu_si128((const __m128i *)(pred + j)), mi = _mm_castpd_si128(imp);
        _mm_storeu_si128((__m128i *)(pred + j), _mm_or_si128(_mm_and_si128(mi, iv), _mm_andnot_si128(mi, pj)));
        atmin |= (uint64_t)_mm_movemask_pd(_mm_and_pd(imp, _mm_cmpeq_pd(v2, mv))) << j;
    }
#else
    (void)stride;
    for (int j = 0; j < n; j++) {
        cost v2 = ai[j] - v[j] - hh;
        bool imp = (far >> j & 1) && v2 < d[j];
        d[j] = imp ? v2 : d[j];
        pred[j] = imp ? i : pred[j];
        atmin |= (uint64_t)(imp && v2 == dmin) << j;
    }
#endif
    return atmin;
}

/* The search's start from row af: d[j] = af[j] - v[j] and pred[j] = i for
   every column. */
LS_FN inline void start_row(int n, int stride, const cost *af, const cost *v, cost *d, int64_t *pred, int i)
{
#if LS_LANES_OF_DOUBLES && LS_WIDE
    (void)n;
    __m256i iv = _mm256_set1_epi64x(i);
    for (int j = 0; j < stride; j += 4) {
        _mm256_storeu_pd(d + j, _mm256_sub_pd(_mm256_loadu_pd(af + j), _mm256_loadu_pd(v + j)));
        _mm256_storeu_si256((__m256i *)(pred + j), iv);
    }
#elif LS_LANES_OF_DOUBLES
    (void)n;
    __m128i iv = _mm_set1_epi64x(i);
    for (int j = 0; j < stride; j += 2) {
        _mm_storeu_pd(d + j, _mm_sub_pd(_mm_loadu_pd(af + j), _mm_loadu_pd(v + j)));
        _mm_storeu_si128((__m128i *)(pred + j), iv);
    }
#else
    (void)stride;
    for (int j = 0; j < n; j++) {
        d[j] = af[j] - v[j];
        pred[j] = i;
    }
#endif
}

/* Prices are read a vector at a time, and a vector load that overlaps a
   narrower store still in flight waits for it to reach the cache; so
   prices are written a vector at a time too, each lane that does not
   change keeping its bits.

   v[j] = v[j] - drop. */
LS_FN inline void lower_price(cost *v, int j, cost drop)
{
#if LS_LANES_OF_DOUBLES && LS_WIDE
    int at = j & ~3;
    __m256d x = _mm256_loadu_pd(v + at);
    __m256i lane = _mm256_cmpeq_epi64(_mm256_set1_epi64x(j - at), _mm256_set_epi64x(3, 2, 1, 0));
    _mm256_storeu_pd(v + at, _mm256_blendv_pd(x, _mm256_sub_pd(x, _mm256_set1_pd(drop)), _mm256_castsi256_pd(lane)));
#elif LS_LANES_OF_DOUBLES
    int at = j & ~1;
    __m128d x = _mm_loadu_pd(v + at), y = _mm_sub_pd(x, _mm_set1_pd(drop));
    _mm_storeu_pd(v + at, j & 1 ? _mm_move_sd(y, x) : _mm_move_sd(x, y));
#else
    v[j] = v[j] - drop;
#endif
}

/* v[j] = v[j] + d[j] - dmin for the columns of set. */
LS_FN inline void raise_prices(int stride, cost *v, const cost *d, cost dmin, uint64_t set)
{
#if LS_LANES_OF_DOUBLES && LS_WIDE
    const __m256i sel = _mm256_set_epi64x(8, 4, 2, 1);
    __m256d mv = _mm256_set1_pd(dmin);
    for (int j = 0; j < stride; j += 4) {
        __m256i m = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x((long long)(set >> j)), sel), sel);
        __m256d x = _mm256_loadu_pd(v + j);
        __m256d y = _mm256_sub_pd(_mm256_add_pd(x, _mm256_loadu_pd(d + j)), mv);
        _mm256_storeu_pd(v + j, _mm256_blendv_pd(x, y, _mm256_castsi256_pd(m)));
    }
#elif LS_LANES_OF_DOUBLES
    static const int64_t lanes[4][2] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    __m128d mv = _mm_set1_pd(dmin);
    for (int j = 0; j < stride; j += 2) {
        __m128d m = _mm_castsi128_pd(_mm_loadu_si128((const __m128i *)lanes[(set >> j) & 3]));
        __m128d x = _mm_loadu_pd(v + j);
        __m128d y = _mm_sub_pd(_mm_add_pd(x, _mm_loadu_pd(d + j)), mv);
        _mm_storeu_pd(v + j, _mm_or_pd(_mm_and_pd(m, y), _mm_andnot_pd(m, x)));
    }
#else
    (void)stride;
    for (; set; set &= set - 1) {
        int j = __builtin_ctzll(set);
        v[j] = v[j] + d[j] - dmin;
    }
#endif
}

/* Column reduction's minima (lapcore's column_minima: strictly smaller
   replaces, rows ascending) over the copy, into v and colsol. */
LS_FN inline void column_minima_small(small_state *s)
{
    const int n = s->n, stride = s->stride;
    cost *v = s->v;
    int64_t *least = s->pred; /* free until the search */
    for (int j = 0; j < stride; j++) {
        v[j] = s->a[0][j];
        least[j] = 0;
    }
    for (int i = 1; i < n; i++) {
        const cost *ai = s->a[i];
#if LS_LANES_OF_DOUBLES && LS_WIDE
        __m256d iv = _mm256_castsi256_pd(_mm256_set1_epi64x(i));
        for (int j = 0; j < stride; j += 4) {
            __m256d c = _mm256_loadu_pd(ai + j), vj = _mm256_loadu_pd(v + j);
            __m256d less = _mm256_cmp_pd(c, vj, _CMP_LT_OQ);
            _mm256_storeu_pd(v + j, _mm256_blendv_pd(vj, c, less));
            __m256d lj = _mm256_loadu_pd((const double *)(least + j));
            _mm256_storeu_pd((double *)(least + j), _mm256_blendv_pd(lj, iv, less));
        }
#else
        for (int j = 0; j < stride; j++) {
            bool less = ai[j] < v[j];
            v[j] = less ? ai[j] : v[j];
            least[j] = less ? i : least[j];
        }
#endif
    }
    for (int j = 0; j < n; j++)
        s->colsol[j] = (int)least[j];
}

#undef LS_LANES_OF_DOUBLES
