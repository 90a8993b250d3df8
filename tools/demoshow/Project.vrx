[Main]
projectname=Demo show
opt_scr_full=1
opt_scr_width=1920
opt_scr_height=1080
opt_repeat=repeat
opt_scr_caption=Demo show
opt_leftmouse=Next slide
opt_rightmouse=Prev. slide
opt_fcp=1
opt_cp=Bottom
opt_nav_inifile=navbar.ini
opt_nav_showbg=1
opt_newnavbuttons_count=3
opt_newnavbutton1=backward
opt_newnavbutton2=pause
opt_newnavbutton3=forward
opt_hidenavbar=1
opt_nav_hideinterval=3
object TheEffect:AnEffect
  time=1500
  object dissolve:dissolve
    caption=Crossfade
    key=checked
    checked=1
    stdidx=2
  end
  object flip:flip
    caption=Flip
    key=direction
    direction=1111
    stdidx=12
    3dvolume=0.5
  end
end
object Music:Music
  object track:TMusicTrack
    object chime:TMusicItem
      GUID={D3E0A001-0000-4000-8000-000000000001}
      FileName=chime.ogg
      FadeOut=1000
      Volume=60
    end
  end
  object options:TMusicOptions
    IsRepeat=0
  end
end
[Times]
opt_slidescount=6
opt_synchpos1=6000
opt_synchpos2=12000
opt_synchpos3=18000
opt_synchpos4=24000
opt_synchpos5=30000
opt_synchpos6=36000
[Slide1]
slideid=title
bstyle=2
bfn=joy.jpg
bsize=100
object TheEffect:AnEffect
  ref=dissolve
  time=1500
end
object Container:Root
  GUID={D3E0A010-0000-4000-8000-000000000010}
  object :KeyPoint
    Time=0
  end
  object title:Text
    GUID={D3E0A011-0000-4000-8000-000000000011}
    Text=vrxviewer demo show
    FontName=DejaVu Sans
    TextColor=#FFFFFF
    object :KeyPoint
      Time=0
      ScaleX=9
      ScaleY=9
      Position=0,-40
      Opacity=0
    end
    object :KeyPoint
      Time=1500
      ScaleX=9
      ScaleY=9
      Position=0,-40
      Opacity=100
    end
  end
  object emblem:Image
    GUID={D3E0A012-0000-4000-8000-000000000012}
    ImageName=emblem.png
    object :KeyPoint
      Time=0
      ScaleX=22
      ScaleY=22
      Position=-70,40
      Angle=0
    end
    object :KeyPoint
      Time=6000
      ScaleX=22
      ScaleY=22
      Position=70,40
      Angle=360
    end
  end
end
[Slide2]
slideid=emerald
bstyle=2
bfn=emerald.png
bsize=100
object TheEffect:AnEffect
  ref=flip
  time=1500
end
object Container:Root
  GUID={D3E0A020-0000-4000-8000-000000000020}
  object :KeyPoint
    Time=0
  end
  object caption:Text
    GUID={D3E0A021-0000-4000-8000-000000000021}
    Text=Pictures, texts and boxes move on key frames
    FontName=DejaVu Sans
    TextColor=#FFFFFF
    object :KeyPoint
      Time=0
      ScaleX=4.5
      ScaleY=4.5
      Position=0,80
    end
  end
end
[Slide3]
slideid=lines
bstyle=2
bfn=lines.jpg
bsize=100
object TheEffect:AnEffect
  ref=dissolve
  time=1500
end
object Container:Root
  GUID={D3E0A030-0000-4000-8000-000000000030}
  object :KeyPoint
    Time=0
    ScaleX=100
    ScaleY=100
  end
  object :KeyPoint
    Time=6000
    ScaleX=115
    ScaleY=115
  end
end
[Slide4]
slideid=homeworld
bstyle=2
bfn=homeworld.png
bsize=100
object TheEffect:AnEffect
  ref=flip
  time=1500
end
object Container:Root
  GUID={D3E0A040-0000-4000-8000-000000000040}
  object :KeyPoint
    Time=0
  end
  object clip:Video
    GUID={D3E0A041-0000-4000-8000-000000000041}
    FileName=clip.mp4
    Duration=5000
    object :KeyPoint
      Time=0
      ScaleX=50
      ScaleY=50
    end
  end
end
[Slide5]
slideid=spacefun
bstyle=2
bfn=spacefun.jpg
bsize=100
object TheEffect:AnEffect
  ref=dissolve
  time=1500
end
object Container:Root
  GUID={D3E0A050-0000-4000-8000-000000000050}
  object :KeyPoint
    Time=0
  end
end
[Slide6]
slideid=end
bstyle=1
bcolor=$204080
object TheEffect:AnEffect
  ref=flip
  time=1500
end
object Container:Root
  GUID={D3E0A060-0000-4000-8000-000000000060}
  object :KeyPoint
    Time=0
  end
  object box:Box
    GUID={D3E0A061-0000-4000-8000-000000000061}
    Size=800,300
    Color1=#F0C020
    object :KeyPoint
      Time=0
      Position=0,0
    end
  end
  object bye:Text
    GUID={D3E0A062-0000-4000-8000-000000000062}
    Text=The end
    FontName=DejaVu Sans
    TextColor=#FFFFFF
    object :KeyPoint
      Time=0
      ScaleX=8
      ScaleY=8
      Position=0,70
    end
  end
end
