[Main]
opt_repeat=repeat
opt_scr_width=800
opt_scr_height=450
object TheEffect:AnEffect
  time=1000
  object d:dissolve
    stdidx=2
    checked=1
  end
end
[FileMap]
photo.bmp=pic.bmp
loop.bmp=loop2.bmp
loop2.bmp=loop.bmp
[Times]
opt_slidescount=3
opt_synchpos1=4000
opt_synchpos2=9000
opt_synchpos3=12000
[Slide1]
object Root:Frame
GUID={Root}
object :KeyPoint
Time=0
end
object P:Image
GUID={P}
ImageName=photo.bmp
object :KeyPoint
Time=0
Pos=0,0,0
end
object :KeyPoint
Time=3000
Pos=100,50,0
end
end
object B:Box
GUID={B}
Size=100,50
Shadow: 1
object :KeyPoint
Time=0
end
end
object T:Text
GUID={T}
Text=Hello
object :KeyPoint
Time=0
end
end
object O:Image
GUID={O}
ImageName=odd.bmp
object :KeyPoint
Time=0
end
end
end
[Slide2]
object Root:Frame
GUID={Root}
object :KeyPoint
Time=0
end
object P:Image
GUID={P}
ImageName=photo.bmp
object :KeyPoint
Time=0
Pos=0,0,0
end
object :KeyPoint
Time=3000
Pos=100,50,0
end
end
object B:Box
GUID={B}
Size=100,50
Shadow: 1
object :KeyPoint
Time=0
end
end
object T:Text
GUID={T}
Text=Hello
object :KeyPoint
Time=0
end
end
object O:Image
GUID={O}
ImageName=odd.bmp
object :KeyPoint
Time=0
end
end
end
[Slide3]
object Root:Frame
GUID={Root}
object :KeyPoint
Time=0
end
object P:Image
GUID={P}
ImageName=photo.bmp
object :KeyPoint
Time=0
Pos=0,0,0
end
object :KeyPoint
Time=3000
Pos=100,50,0
end
end
object B:Box
GUID={B}
Size=100,50
Shadow: 1
object :KeyPoint
Time=0
end
end
object T:Text
GUID={T}
Text=Hello
object :KeyPoint
Time=0
end
end
object O:Image
GUID={O}
ImageName=odd.bmp
object :KeyPoint
Time=0
end
end
end
