[Main]
[Times]
opt_slidescount=0
