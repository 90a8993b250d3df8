[Slide1]
object Root:Root
  object Pic:Image
    GUID={11111111-2222-3333-4444-555555555555}
    object :KeyPoint
      Time=0
      Opacity=0
      Position=10,20
      object Levels:Filter
        Min=10
        Med=-30
      end
      object Wave:Mod
        dst=Pos.X
        fn=value+sin(T*6.28)*amp
        amp=5
      end
    end
    object :KeyPoint
      Time=-500
      Origin=SlideEnd
      grps=7
      Opacity=100
      Zoom=180
      object HSL:Filter
        Hue=90
      end
    end
  end
  object :KeyPoint
    Time=0
    object Ease:Mod
      dst=Opacity.T
      fn=QSplineGraph(T, 0.4, 0, 0.6, 1)
    end
  end
end
