[Main]
object TheEffect:AnEffect
  time=1500
  object fancy:push
    stdidx=9
    caption=Fancy push
    direction=1111
    key=direction
  end
  object swirl:custom
    sectionfield=a,b
    a=11
    b=101
    slide_01_100=swirl_left
    userprops=2
    prop1=id:speed;caption:Speed
    prop2=id:a
    speed=5
    bstyle=3
    bcolor2=255
  end
  object m:mosaic
    stdidx=5
    columns=300
    rows=-2
  end
  object DEFAULT:dissolve
    stdidx=2
    checked=1
  end
end
[effect_swirl_left]
k=1
[Times]
opt_slidescount=3
[Slide1]
object TheEffect:AnEffect
  ref=Fancy
  direction=0100
end
object b:Button
  action=gotoslide(3)
  action2=openwebsite("http://example.org")
end
[Slide2]
object TheEffect:AnEffect
  ref=quick
  time=700
end
k=runapp("a b.txt")
[Slide3]
k2=sendmail(a@b)
