/* The cases of bench/helpers: name = save(kind, dims, kdims, mode,
   quick).  Kinds: fft (morv_fft(x, 1), scipy.fft.fftn), dct and dst
   (type 2, scipy.fft.dctn and dstn), convolve (morv_convolve(x, k,
   mode), scipy.signal.fftconvolve), convol (morv_convol(x, k), full),
   convoln (morv_convoln(x, k), fftconvolve "same"). Dimensions in
   Yorick's order, fastest first. */
hb_cases = save(
  fft_512x512 = save(kind="fft", dims=[2,512,512], quick=1),
  fft_2048x2048 = save(kind="fft", dims=[2,2048,2048], quick=0),
  fft_128x3 = save(kind="fft", dims=[3,128,128,128], quick=0),
  dct_65536 = save(kind="dct", dims=[1,65536], quick=1),
  dct_2048x2048 = save(kind="dct", dims=[2,2048,2048], quick=0),
  dct_128x3 = save(kind="dct", dims=[3,128,128,128], quick=0),
  dst_65536 = save(kind="dst", dims=[1,65536], quick=0),
  dst_2048x2048 = save(kind="dst", dims=[2,2048,2048], quick=0),
  dst_128x3 = save(kind="dst", dims=[3,128,128,128], quick=0),
  convolve_512x512_15 = save(kind="convolve", dims=[2,512,512], kdims=[2,15,15],
                             mode="same", quick=1),
  convolve_2048x2048_31 = save(kind="convolve", dims=[2,2048,2048], kdims=[2,31,31],
                               mode="same", quick=0),
  convolve_65536_129 = save(kind="convolve", dims=[1,65536], kdims=[1,129],
                            mode="full", quick=0),
  convol_65536_129 = save(kind="convol", dims=[1,65536], kdims=[1,129], quick=0),
  convoln_512x512_15 = save(kind="convoln", dims=[2,512,512], kdims=[2,15,15],
                            quick=0));

/* The inputs of case C, in hb_x and hb_k. */
func hb_inputs(c)
{
  extern hb_x, hb_k;
  random_seed, 0.25;
  hb_x = random(c.dims) - 0.5;
  if (c.kind == "fft") hb_x = hb_x + 1i*(random(c.dims) - 0.5);
  hb_k = is_void(c.kdims) ? [] : random(c.kdims) - 0.5;
}

/* One call of case C: by the helper, or by OP. */
func hb_call(c, op)
{
  if (!is_void(op)) return op(hb_x);
  if (c.kind == "fft") return morv_fft(hb_x, 1);
  if (c.kind == "dct") return morv_dct(hb_x, 2);
  if (c.kind == "dst") return morv_dst(hb_x, 2);
  if (c.kind == "convolve") return morv_convolve(hb_x, hb_k, mode=c.mode);
  if (c.kind == "convol") return morv_convol(hb_x, hb_k);
  return morv_convoln(hb_x, hb_k);
}

/* The operator planned by hand for case C (planning=1). */
func hb_planned(c)
{
  if (c.kind == "fft") return morv_new(dims=c.dims, planning=1);
  if (c.kind == "dct" || c.kind == "dst") {
    return morv_new(dims=c.dims, r2r=c.kind + "2", planning=1);
  }
  mode = c.kind == "convolve" ? c.mode : (c.kind == "convol" ? "full" : "same");
  return morv_convolver(hb_k, c.dims, mode=mode, planning=1);
}
