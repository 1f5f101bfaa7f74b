/* eigen_body.h -- the symmetric eigensolver of eigen.cpp, included once
   per form: QPB_EIG_FN is the form's function attribute, QPB_EIG_WIDE 1
   for the AVX2 form.  Every loop that runs over a vector's entries does
   the same IEEE operations on each entry in both forms (no entry's value
   depends on its neighbours), so both forms give the same bits. */

/* ---- entrywise kernels ---- */

/* y = y + alpha x */
QPB_EIG_FN inline void axpy(double *y, int n, double alpha, const double *x)
{
    int i = 0;
#if QPB_EIG_WIDE
    const __m256d al = _mm256_set1_pd(alpha);
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_add_pd(_mm256_loadu_pd(y + i), _mm256_mul_pd(al, _mm256_loadu_pd(x + i))));
#endif
    for (; i < n; i++)
        y[i] = y[i] + alpha * x[i];
}

/* y = alpha y */
QPB_EIG_FN inline void scale(double *y, int n, double alpha)
{
    int i = 0;
#if QPB_EIG_WIDE
    const __m256d al = _mm256_set1_pd(alpha);
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(y + i, _mm256_mul_pd(al, _mm256_loadu_pd(y + i)));
#endif
    for (; i < n; i++)
        y[i] = alpha * y[i];
}

/* row = row - (vr w + wr v): one row of the symmetric rank-2 update */
QPB_EIG_FN inline void rank2(double *row, int n, double vr, const double *w, double wr, const double *v)
{
    int i = 0;
#if QPB_EIG_WIDE
    const __m256d a = _mm256_set1_pd(vr), b = _mm256_set1_pd(wr);
    for (; i + 4 <= n; i += 4) {
        __m256d s = _mm256_add_pd(_mm256_mul_pd(a, _mm256_loadu_pd(w + i)), _mm256_mul_pd(b, _mm256_loadu_pd(v + i)));
        _mm256_storeu_pd(row + i, _mm256_sub_pd(_mm256_loadu_pd(row + i), s));
    }
#endif
    for (; i < n; i++)
        row[i] = row[i] - (vr * w[i] + wr * v[i]);
}

/* (x, y) = (c x - s y, s x + c y): a plane rotation of two rows */
QPB_EIG_FN inline void rotate(double *x, double *y, int n, double c, double s)
{
    int i = 0;
#if QPB_EIG_WIDE
    const __m256d cc = _mm256_set1_pd(c), ss = _mm256_set1_pd(s);
    for (; i + 4 <= n; i += 4) {
        __m256d xi = _mm256_loadu_pd(x + i), yi = _mm256_loadu_pd(y + i);
        _mm256_storeu_pd(y + i, _mm256_add_pd(_mm256_mul_pd(ss, xi), _mm256_mul_pd(cc, yi)));
        _mm256_storeu_pd(x + i, _mm256_sub_pd(_mm256_mul_pd(cc, xi), _mm256_mul_pd(ss, yi)));
    }
#endif
    for (; i < n; i++) {
        double xi = x[i], yi = y[i];
        y[i] = s * xi + c * yi;
        x[i] = c * xi - s * yi;
    }
}

/* ---- the solver (dense.h: qpb_eigen) ---- */

QPB_EIG_FN int solve(int k, double *a, double *d, double *scratch)
{
    double *e = scratch, *p = scratch + k; /* e[i] = T(i, i+1); p: a vector of the reduction */
    if (k <= 0)
        return 0;
    if (k == 1) {
        d[0] = a[0];
        a[0] = 1;
        return 0;
    }

    /* 1. Householder reduction A = Q T Q', T tridiagonal (d, e).  Step j
       reflects x = A(j+1.., j) (row j past the diagonal: A is kept
       symmetric, both triangles) onto |x| e_1 with H = I - beta v v',
       v_0 = 1, and updates the trailing block B by B - v w' - w v',
       w = p - (beta/2)(p'v) v, p = beta B v.  v stays in row j past the
       diagonal, beta on the diagonal (d[j] taken first). */
    for (int j = 0; j + 2 < k; j++) {
        double *x = a + (size_t)j * k + j + 1;
        int n = k - j - 1;
        d[j] = a[(size_t)j * k + j];
        double sigma = 0;
        for (int t = 1; t < n; t++)
            sigma = sigma + x[t] * x[t];
        double x0 = x[0];
        if (sigma == 0) { /* already reduced */
            e[j] = x0;
            a[(size_t)j * k + j] = 0;
            continue;
        }
        double mu = std::sqrt(x0 * x0 + sigma);
        double v0 = x0 <= 0 ? x0 - mu : -sigma / (x0 + mu);
        double beta = 2 * v0 * v0 / (sigma + v0 * v0);
        double inv = 1 / v0;
        x[0] = 1;
        for (int t = 1; t < n; t++)
            x[t] = x[t] * inv;
        e[j] = mu;
        a[(size_t)j * k + j] = beta;
        /* p = beta B v: rows of B (= its columns) summed with weights v. */
        double *B = a + (size_t)(j + 1) * k + j + 1;
        for (int c = 0; c < n; c++)
            p[c] = 0;
        for (int r = 0; r < n; r++)
            axpy(p, n, x[r], B + (size_t)r * k);
        scale(p, n, beta);
        double pv = 0;
        for (int t = 0; t < n; t++)
            pv = pv + p[t] * x[t];
        axpy(p, n, -(0.5 * beta * pv), x); /* p is w now */
        for (int r = 0; r < n; r++)
            rank2(B + (size_t)r * k, n, x[r], p, p[r], x);
    }
    d[k - 2] = a[(size_t)(k - 2) * k + k - 2];
    e[k - 2] = a[(size_t)(k - 2) * k + k - 1];
    d[k - 1] = a[(size_t)(k - 1) * k + k - 1];
    e[k - 1] = 0;

    /* 2. Q = H_0 H_1 ... H_{k-3} into a, from the last reflection to the
       first: before step j the block (j+1.., j+1..) holds H_{j+1}...H_{k-3},
       whose row and column j+1 are those of I; step j multiplies it by H_j
       from the left (y = v'B, B = B - beta v y). */
    for (int j = k - 2; j >= -1; j--) {
        int q = j + 1;
        double *row = a + (size_t)q * k;
        for (int c = q; c < k; c++)
            row[c] = c == q ? 1.0 : 0.0;
        for (int r = q + 1; r < k; r++)
            a[(size_t)r * k + q] = 0;
        if (j < 0 || j + 2 >= k)
            continue;
        double beta = a[(size_t)j * k + j];
        if (beta == 0)
            continue;
        const double *v = a + (size_t)j * k + j + 1;
        int n = k - j - 1;
        double *B = a + (size_t)q * k + q;
        for (int c = 0; c < n; c++)
            p[c] = 0;
        for (int r = 0; r < n; r++)
            axpy(p, n, v[r], B + (size_t)r * k);
        for (int r = 0; r < n; r++)
            axpy(B + (size_t)r * k, n, -(beta * v[r]), p);
    }
    /* Rows of a: the columns of Q (the rotations below then combine rows). */
    for (int r = 0; r < k; r++)
        for (int c = r + 1; c < k; c++)
            std::swap(a[(size_t)r * k + c], a[(size_t)c * k + r]);

    /* 3. Implicit QL with shifts on T: for each l, chase a rotation sweep
       from the first negligible e[m] (m >= l) up to l, the shift the
       eigenvalue of T's leading 2 x 2 block nearest d[l], until e[l] is
       negligible; the rotations accumulated into the rows of a. */
    for (int l = 0; l < k; l++) {
        int iter = 0;
        for (;;) {
            int m = l;
            for (; m + 1 < k; m++) {
                double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                if (std::fabs(e[m]) + dd == dd)
                    break;
            }
            if (m == l)
                break;
            if (++iter > 60)
                return 1;
            double g = (d[l + 1] - d[l]) / (2 * e[l]);
            double r = hypot2(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + (g < 0 ? -r : r));
            double s = 1, c = 1, pp = 0;
            bool deflated = false;
            for (int i = m - 1; i >= l; i--) {
                double f = s * e[i], b = c * e[i];
                r = hypot2(f, g);
                e[i + 1] = r;
                if (r == 0) { /* underflow: the sweep splits here */
                    d[i + 1] = d[i + 1] - pp;
                    e[m] = 0;
                    deflated = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - pp;
                r = (d[i] - g) * s + 2 * c * b;
                pp = s * r;
                d[i + 1] = g + pp;
                g = c * r - b;
                rotate(a + (size_t)i * k, a + (size_t)(i + 1) * k, k, c, s);
            }
            if (deflated)
                continue;
            d[l] = d[l] - pp;
            e[l] = g;
            e[m] = 0;
        }
    }

    /* 4. Ascending order. */
    for (int i = 0; i + 1 < k; i++) {
        int low = i;
        for (int j = i + 1; j < k; j++)
            if (d[j] < d[low])
                low = j;
        if (low != i) {
            std::swap(d[i], d[low]);
            std::swap_ranges(a + (size_t)i * k, a + (size_t)(i + 1) * k, a + (size_t)low * k);
        }
    }
#if QPB_EIG_WIDE
    _mm256_zeroupper();
#endif
    return 0;
}
