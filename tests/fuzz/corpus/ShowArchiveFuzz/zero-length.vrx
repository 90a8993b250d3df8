[Main]
[Times]
opt_slidescount=1
opt_synchpos1=0
[Slide1]
object Root:Frame
GUID={Root}
object :KeyPoint
Time=0
end
end
