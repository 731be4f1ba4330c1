pub struct ScaleIndex {
    items: Vec<f64>,
}

impl ScaleIndex {
    pub fn new(items: Vec<f64>) -> Self {
        Self { items }
    }

    pub fn run(&self, factor: f64) -> Result<Vec<f64>, String> {
        let mut out = Vec::with_capacity(self.items.len());
        for &x in &self.items {
            if x < 0.0 {
                return Err("ValueError: negative".to_string());
            }
            out.push(x * factor);
        }
        Ok(out)
    }

    pub fn rank(&self, factor: f64, min: f64) -> Result<Vec<u32>, String> {
        let scores = self.run(factor)?;
        let mut order: Vec<u32> = (0..scores.len() as u32)
            .filter(|&i| scores[i as usize] >= min)
            .collect();
        order.sort_by(|&a, &b| scores[b as usize].total_cmp(&scores[a as usize]));
        Ok(order)
    }
}
