const a = 1;
const b = ;
throw new Error("still seen");
let c = (1 +;
